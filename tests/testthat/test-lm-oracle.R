# glide_lm() gives in every window the weighted least-squares fit lm.wfit() gives on the window's complete rows, NA exactly where the window cannot be fitted, with the names, shapes and time index of its input.

# NA (never NaN) in exactly the oracle's cells, and every other cell within
# 1e-9 of it, relative above one; a failure names the first window off.
expect_window_values <- function(got, want, label) {
  got <- matrix(as.vector(unclass(got)), NROW(got))
  want <- as.matrix(want)
  both <- !is.na(got) & !is.na(want)
  off <- is.na(got) != is.na(want) | is.nan(got)
  off[both] <- abs(got[both] - want[both]) > 1e-9 * pmax(1, abs(want[both]))
  if (!any(off)) return(succeed())
  first <- which(off, arr.ind = TRUE)[1, ]
  fail(sprintf("%s: window %d, column %d is %s, expected %s", label,
               first[1], first[2], format(got[first[1], first[2]], digits = 17),
               format(want[first[1], first[2]], digits = 17)))
}

# The row index of a result: a ts series' time base, an xts series' index,
# or the row names (names of a vector).
time_index <- function(value) {
  if (inherits(value, "xts")) return(zoo::index(value))
  if (is.ts(value)) return(tsp(value))
  if (is.matrix(value)) rownames(value) else names(value)
}

# The class of a result of n_cols columns indexed by `source`: an xts
# source's own, the class ts() gives n_cols series for a ts source, none for
# plain data.
series_class <- function(source, n_cols) {
  if (inherits(source, "xts")) return(class(source))
  if (is.ts(source)) return(if (n_cols > 1) c("mts", "ts", "matrix") else "ts")
  NULL
}

response_column <- function(y, name) {
  if (is.null(dim(y))) as.vector(unclass(y)) else unclass(y)[, name]
}

# 60 rows: regressors a and b, responses y1 to y3. Rows 5 (a) and 20 (b)
# are incomplete in x; row 12 in y1 and y2 alike, rows 30 and 31 in y3. y1
# is constant over rows 22 to 31, b is twice a over rows 33 to 42 and
# constant over rows 50 to 59, so that windows of 8 rows inside those runs
# have a constant response, collinear regressors or a constant regressor.
lm_data <- function(series) {
  set.seed(47)
  n <- 60
  x <- cbind(a = rnorm(n), b = rnorm(n))
  y <- cbind(y1 = drop(x %*% c(0.8, -0.5)) + rnorm(n), y2 = rnorm(n),
             y3 = 1 + x[, 1] + rnorm(n, sd = 0.3))
  y[22:31, "y1"] <- 2.5
  x[33:42, "b"] <- 2 * x[33:42, "a"]
  x[50:59, "b"] <- 1.5
  x[5, "a"] <- NA
  x[20, "b"] <- NaN
  y[12, c("y1", "y2")] <- NA
  y[30:31, "y3"] <- NA
  rownames(x) <- rownames(y) <- sprintf("r%02d", seq_len(n))
  switch(series,
    plain = list(x = x, y = y),
    ts = list(x = ts(x, start = c(2001, 1), frequency = 12),
              y = ts(y, start = c(2001, 1), frequency = 12)),
    xts = {
      days <- as.Date("2024-01-01") + seq_len(n) - 1
      list(x = xts::xts(x, days), y = xts::xts(y, days))
    })
}

# A vector regressor is b (its constant run, no collinear one); a vector
# response is y1. An xts vector does not exist: there the regressor is a
# plain vector and the response stays an xts matrix, which gives the index.
lm_inputs <- function(data, x_shape, y_shape) {
  x <- data$x
  y <- data$y
  if (x_shape == "vector") {
    x <- if (is.ts(x)) x[, "b"] else as.vector(unclass(x)[, "b"])
    if (!is.ts(x)) names(x) <- rownames(data$y)
  }
  y <- switch(y_shape,
    vector = if (inherits(y, "xts")) y[, "y1"] else y[, "y1"],
    column = y[, "y1", drop = FALSE],
    matrix = y
  )
  list(x = x, y = y)
}

lm_weights <- function(kind, width) {
  switch(kind,
    equal = rep(1, width),
    exponential = 0.85^((width - 1):0),
    # more weights than the width: only the last width are used
    arbitrary = c(9, 9, 9, rep_len(c(0.4, 1.7, 0.9, 1.2, 0.3, 2, 0.6, 1.4), width))
  )
}

# Regressors a and b in units a million times apart, as a return beside a
# traded volume: the fit must not give up windows for it.
in_units <- function(io, units) {
  if (units == "mixed" && is.matrix(io$x)) io$x <- sweep(io$x, 2, c(1e-6, 1e6), `*`)
  io
}

cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
  x_shape y_shape weights     online intercept series mark_na min_obs width units
  matrix  vector  equal       TRUE   TRUE      plain  FALSE   6       8     common
  matrix  matrix  equal       FALSE  TRUE      ts     FALSE   6       8     common
  matrix  matrix  exponential TRUE   TRUE      xts    FALSE   6       8     common
  matrix  matrix  exponential FALSE  FALSE     plain  TRUE    6       8     common
  matrix  vector  arbitrary   TRUE   TRUE      ts     FALSE   1       8     common
  matrix  matrix  arbitrary   FALSE  FALSE     xts    FALSE   6       8     common
  matrix  column  exponential TRUE   FALSE     ts     TRUE    1       8     common
  matrix  matrix  exponential TRUE   TRUE      plain  FALSE   6       8     mixed
  matrix  vector  arbitrary   FALSE  FALSE     plain  FALSE   6       8     mixed
  matrix  matrix  equal       TRUE   TRUE      plain  TRUE    1       1     common
  matrix  vector  exponential FALSE  FALSE     ts     FALSE   1       1     common
  matrix  matrix  equal       TRUE   TRUE      xts    FALSE   5       70    common
  matrix  vector  arbitrary   FALSE  FALSE     plain  FALSE   9       70    common
  vector  vector  equal       TRUE   TRUE      ts     FALSE   6       8     common
  vector  vector  exponential TRUE   FALSE     plain  FALSE   1       8     common
  vector  matrix  arbitrary   FALSE  TRUE      xts    TRUE    6       8     common
  vector  matrix  equal       TRUE   FALSE     ts     FALSE   6       8     common
  vector  column  arbitrary   FALSE  FALSE     plain  FALSE   6       8     common
  vector  vector  equal       FALSE  FALSE     plain  FALSE   1       1     common
  vector  matrix  exponential TRUE   TRUE      plain  FALSE   3       70    common
")

# Every combination of the options with every pair of shapes, the series,
# min_obs and width taken in turn.
cases <- rbind(cases, local({
  grid <- expand.grid(
    weights = c("equal", "exponential", "arbitrary"), online = c(TRUE, FALSE),
    intercept = c(TRUE, FALSE), mark_na = c(FALSE, TRUE),
    x_shape = c("matrix", "vector"), y_shape = c("vector", "column", "matrix"),
    stringsAsFactors = FALSE
  )
  grid$series <- rep(c("plain", "ts", "xts"), length.out = nrow(grid))
  grid$min_obs <- rep(c(6, 1, 8, 3), length.out = nrow(grid))
  grid$width <- rep(c(8, 8, 8, 1, 70), length.out = nrow(grid))
  grid$units <- "common"
  grid[names(cases)]
}))

online_warning <- "'online' is only supported for equal or exponential decay 'weights'"

test_that("every window matches lm.wfit on its complete rows, with the input's names and time index", {
  skip_if_not_installed("xts")
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    label <- paste(names(cs), cs, sep = "=", collapse = " ")
    io <- in_units(lm_inputs(lm_data(cs$series), cs$x_shape, cs$y_shape),
                   cs$units)
    regressor <- io$x
    w <- lm_weights(cs$weights, cs$width)
    warnings <- character(0)
    fit <- withCallingHandlers(
      glide_lm(regressor, io$y, cs$width, w, intercept = cs$intercept,
               min_obs = cs$min_obs, mark_na = cs$mark_na, online = cs$online,
               singular = "na"),
      warning = function(cond) {
        warnings <<- c(warnings, conditionMessage(cond))
        invokeRestart("muffleWarning")
      })
    # the arbitrary weights are never fewer than four, so never equal
    expect_identical(online_warning %in% warnings,
                     cs$online && cs$weights == "arbitrary", label = label)

    several <- cs$y_shape == "matrix"
    fits <- if (several) fit else list(fit)
    responses <- if (several) colnames(io$y) else "y1"
    if (several) expect_named(fit, responses, label = label)
    terms <- c(if (cs$intercept) "(Intercept)",
               if (cs$x_shape == "matrix") c("a", "b") else "regressor")
    # a plain vector x takes the time index of a series y
    source <- if (cs$x_shape == "vector" && !inherits(io$x, c("ts", "zoo")) &&
                  inherits(io$y, c("ts", "zoo"))) io$y else io$x
    for (j in seq_along(responses)) {
      at <- paste(label, responses[j])
      got <- fits[[j]]
      want <- oracle_window_lm(io$x, response_column(io$y, responses[j]),
                               cs$width, w, cs$intercept, cs$min_obs,
                               cs$mark_na)
      expect_named(got, c("coefficients", "std.error", "r.squared"))
      for (part in names(want)) {
        expect_window_values(got[[part]], want[[part]], paste(at, part))
        expect_identical(time_index(got[[part]]), time_index(source),
                         label = paste(at, part, "time index"))
        expect_identical(oldClass(got[[part]]),
                         series_class(source, NCOL(got[[part]])),
                         label = paste(at, part, "class"))
      }
      expect_identical(colnames(got$coefficients), terms, label = at)
      expect_identical(colnames(got$std.error), terms, label = at)
      # R-squared is one column, whatever the shape of x
      expect_identical(dim(got$r.squared), c(60L, 1L), label = at)
      expect_identical(colnames(got$r.squared), "r.squared", label = at)
    }
  }
})

test_that("the cases reach every kind of window", {
  # guards the table above against data that compare NA with NA only
  io <- lm_inputs(lm_data("plain"), "matrix", "matrix")
  kinds <- function(intercept, min_obs, response) {
    fit <- oracle_window_lm(io$x, io$y[, response], 8, rep(1, 8), intercept,
                            min_obs)
    c(fitted = sum(!is.na(fit$std.error[, 1])),
      no_r_squared = sum(!is.na(fit$coefficients[, 1]) & is.na(fit$r.squared)),
      exact = sum(!is.na(fit$coefficients[, 1]) & is.na(fit$std.error[, 1]) &
                    !is.na(fit$r.squared)),
      unfitted_late = sum(is.na(fit$coefficients[-(1:8), 1])))
  }
  with_intercept <- kinds(TRUE, 1, "y1")
  expect_gt(with_intercept[["fitted"]], 30)
  # the constant run of y1, and collinear or constant b
  expect_gt(with_intercept[["no_r_squared"]], 0)
  expect_gt(with_intercept[["unfitted_late"]], 0)
  # windows with as many complete rows as coefficients
  expect_gt(with_intercept[["exact"]], 0)
  # through the origin a constant b is a regressor like any other
  expect_lt(kinds(FALSE, 6, "y2")[["unfitted_late"]],
            kinds(TRUE, 6, "y2")[["unfitted_late"]])
})

test_that("the formula interface gives what the matrix interface gives", {
  skip_if_not_installed("xts")
  frame <- as.data.frame(cbind(unclass(lm_data("plain")$x), lm_data("plain")$y))
  rownames(frame) <- NULL
  # both warn about the windows where b is collinear or constant
  expect_identical(suppressWarnings(glide_lm(y1 ~ a + b, data = frame, width = 8)),
                   suppressWarnings(glide_lm(frame[, c("a", "b")], frame$y1, 8)))
  series <- lm_data("xts")
  joined <- merge(series$x, series$y)
  w <- lm_weights("exponential", 8)
  expect_identical(
    suppressWarnings(glide_lm(cbind(y1, y3) ~ a + b - 1, data = joined,
                              width = 8, weights = w)),
    suppressWarnings(glide_lm(joined[, c("a", "b")], joined[, c("y1", "y3")],
                              8, w, intercept = FALSE)))
})

test_that("a vector regressor is named after the variable passed, else x", {
  io <- lm_inputs(lm_data("plain"), "vector", "vector")
  smi <- io$x
  # rows 57 to 59 are NA, b being constant there
  fit <- suppressWarnings(glide_lm(smi, io$y, 8))
  expect_identical(colnames(fit$coefficients), c("(Intercept)", "smi"))
  fit <- glide_lm(io$x, io$y, 8, intercept = FALSE)
  expect_identical(colnames(fit$std.error), "x")
})

test_that("bad arguments get glide_shap()'s messages; NA windows are explained", {
  io <- lm_inputs(lm_data("plain"), "matrix", "vector")
  refusals <- list(
    list(args = list(width = 2.5),
         msg = "'width' must be a single whole number of rows from 1 to 2147483647, not 2.5"),
    list(args = list(width = 3, weights = c(1, -1, 1)),
         msg = "'weights' must not be negative (as in lm()), but element 2 is -1")
  )
  for (r in refusals) {
    call_with <- function(fun) {
      tryCatch(do.call(fun, c(list(io$x, io$y), r$args)),
               error = conditionMessage)
    }
    expect_identical(call_with(glide_lm), r$msg)
    expect_identical(call_with(glide_shap), r$msg)
  }
  expect_error(glide_lm(io$x, io$y, 8, lag = 1),
               "glide_lm() has no argument 'lag'; see ?glide_lm", fixed = TRUE)
  # the regressor limit of the Shapley split does not apply
  wide <- matrix(rnorm(30 * 21), 30, 21)
  expect_identical(dim(glide_lm(wide, rnorm(30), 25)$coefficients), c(30L, 22L))
  collinear <- cbind(a = io$x[, "a"], twice = 2 * io$x[, "a"])
  expect_warning(glide_lm(collinear, io$y, 8, min_obs = 3, singular = "na"),
                 "the result is NA in every window: in every window the regressors are collinear (see ?glide_lm)",
                 fixed = TRUE)
  # a constant response keeps its coefficients, so no window is NA for it
  expect_silent(glide_lm(io$x[1:19, ], rep(2.5, 19), 8, min_obs = 3))
})

test_that("windows that cannot be fitted, or have no response variation, follow the oracle", {
  # Exact degeneracies over stretches of rows longer than the window: a
  # constant response (rows 11-18), a regressor duplicating another (rows
  # 25-32) and a constant regressor (rows 41-48). The constants are 0, which
  # also defeats the model without intercept, or non-zero ones. Running sums
  # must come back to these exact degeneracies after the earlier rows leave.
  set.seed(23)
  n <- 60
  x <- matrix(rnorm(n * 2), n, 2)
  y <- drop(x %*% c(1, -0.5)) + rnorm(n)
  x[25:32, 2] <- x[25:32, 1]
  runs <- list(
    list(weights = c(0.5, 1, 0.7, 1.3, 1.1), online = FALSE),
    list(weights = rep(1, 5), online = TRUE),
    list(weights = 0.8^(4:0), online = TRUE)
  )
  for (constant in c(0, 3)) {
    y[11:18] <- constant
    x[41:48, 2] <- constant
    for (intercept in if (constant == 0) c(TRUE, FALSE) else TRUE) {
      for (r in runs) {
        label <- paste("constant", constant, "intercept", intercept,
                       "online", r$online, "weights", r$weights[1])
        fit <- suppressWarnings(glide_lm(x, y, 5, r$weights,
                                         intercept = intercept,
                                         online = r$online,
                                         singular = "na"))
        want <- oracle_window_lm(x, y, 5, r$weights, intercept = intercept,
                                 min_obs = 5)
        for (part in names(want)) {
          expect_window_values(fit[[part]], want[[part]], paste(label, part))
        }
        # what the fixture is there to show
        flat <- 15:18
        expect_false(anyNA(fit$coefficients[flat, ]), label = label)
        expect_true(all(is.na(fit$r.squared[flat, ])), label = label)
        expect_true(all(is.na(fit$std.error[flat, ])), label = label)
        expect_true(all(is.na(fit$coefficients[c(29:32, 45:48), ])),
                    label = label)
      }
    }
  }
})

test_that("zero rows give zero-row results of the right widths", {
  # Run apart from this session: zero-row input has crashed the process.
  skip_if_not_installed("callr")
  shapes <- callr::r(function() {
    x_shapes <- list(matrix = matrix(numeric(0), 0, 3),
                     column = matrix(numeric(0), 0, 1), vector = numeric(0))
    out <- list()
    for (shape in names(x_shapes)) {
      for (intercept in c(TRUE, FALSE)) {
        for (online in c(TRUE, FALSE)) {
          for (weights in list(numeric(0), rep(1, 4))) {
            fit <- tidewise::glide_lm(x_shapes[[shape]], numeric(0), 4,
                                      weights, intercept = intercept,
                                      online = online)
            out[[length(out) + 1]] <- list(
              label = paste(shape, intercept, online, length(weights)),
              terms = NCOL(x_shapes[[shape]]), intercept = intercept,
              dims = lapply(fit, dim), lengths = lengths(fit))
          }
        }
      }
    }
    out
  }, env = c(callr::rcmd_safe_env(),
             RCPP_PARALLEL_NUM_THREADS = Sys.getenv("RCPP_PARALLEL_NUM_THREADS", "2")))
  expect_length(shapes, 24)
  for (s in shapes) {
    k <- s$terms + s$intercept
    expect_identical(s$dims$coefficients, c(0L, as.integer(k)), label = s$label)
    expect_identical(s$dims$std.error, c(0L, as.integer(k)), label = s$label)
    expect_identical(s$lengths[["r.squared"]], 0L, label = s$label)
  }
})
