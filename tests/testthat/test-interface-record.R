# Results record what made them (response, regressors, width, weights,
# min_obs, NA windows by reason) and nothing else changes: values, dim,
# dimnames, tsp and xts index are the library's; the formula interface, the
# future scale-out and the bootstrap record what the default call records.

routine <- function(x, y, width, weights = rep(1, min(NROW(x), width)),
                    min_obs = width) {
  .Call(tidewise:::`_tidewise_glide_shap`, x, y, width, weights, TRUE,
        min_obs, TRUE, FALSE, TRUE)
}

test_that("every input form gets the record and keeps the library's values and attributes", {
  skip_if_not_installed("xts")
  fx <- index_fixture(seed = 31)
  days <- fx$frame$date
  stamps <- as.POSIXct("2021-01-04 09:00", tz = "Europe/Berlin") + 3600 * 0:(fx$n - 1)
  two <- cbind(DAX = fx$dax, other = rnorm(fx$n))
  cases <- list(
    list(label = "matrix", x = fx$x, y = fx$dax),
    list(label = "ts", x = ts(fx$x, start = c(2001, 1), frequency = 12),
         y = ts(fx$dax, start = c(2001, 1), frequency = 12)),
    list(label = "xts, Date", x = xts::xts(fx$x, days), y = xts::xts(fx$dax, days)),
    list(label = "xts, POSIXct", x = xts::xts(fx$x, stamps),
         y = xts::xts(fx$dax, stamps)),
    list(label = "several responses", x = fx$x, y = two, responses = c("DAX", "other"))
  )
  for (cs in cases) {
    got <- glide_shap(cs$x, cs$y, 20, weights = 0.9^(19:0))
    want <- routine(cs$x, cs$y, 20, 0.9^(19:0))
    expect_identical(unrecorded(got), want, label = cs$label)
    results <- if (is.list(got)) got else list(got)
    # a column picked by name is recorded by that name
    responses <- if (is.null(cs$responses)) "y" else cs$responses
    for (k in seq_along(results)) {
      expect_identical(attr(results[[k]], "response"), responses[k], label = cs$label)
      expect_identical(attr(results[[k]], "width"), 20L, label = cs$label)
      expect_identical(attr(results[[k]], "weights"), "exponential, 0.9 per row back",
                       label = cs$label)
      expect_identical(attr(results[[k]], "min_obs"), 20L, label = cs$label)
      expect_identical(attr(results[[k]], "na.windows"),
                       c(short = 19L, incomplete = 0L, non.finite = 0L,
                         marked = 0L, singular = 0L), label = cs$label)
      expect_identical(attr(results[[k]], "regressors"), colnames(fx$x),
                       label = cs$label)
    }
  }
  # a data frame with a Date column, through the formula with its index
  got <- glide_shap(DAX ~ SMI + CAC + FTSE, data = fx$frame, width = 20,
                    weights = 0.9^(19:0), index = "date")
  expect_identical(unrecorded(got), routine(xts::xts(fx$x, days),
                                            xts::xts(fx$dax, days), 20, 0.9^(19:0)))
  expect_identical(attr(got, "response"), "DAX")
})

test_that("the formula, the future scale-out and the bootstrap record what the default call records", {
  skip_if_not_installed("future.apply")
  fx <- index_fixture(seed = 31)
  m <- cbind(DAX = fx$dax, fx$x)
  single <- glide_shap(m[, c("SMI", "CAC")], m[, "DAX", drop = FALSE], 15, min_obs = 12)
  expect_identical(glide_shap(DAX ~ SMI + CAC, data = m, width = 15, min_obs = 12), single)
  expect_identical(glide_shap(DAX ~ SMI + CAC, data = as.data.frame(m), width = 15,
                              min_obs = 12), single)
  future::plan(future::sequential)
  ym <- cbind(DAX = fx$dax, twice = 2 * fx$dax + rnorm(fx$n))
  smi <- fx$x[, "SMI"]
  cases <- list(
    list(label = "blocks of responses",
         split = glide_shap_future(fx$x, ym, 15, blocks = 2),
         whole = glide_shap(fx$x, ym, 15)),
    list(label = "a vector regressor and response",
         split = glide_shap_future(smi, fx$dax * 2, 15),
         whole = glide_shap(smi, fx$dax * 2, 15)),
    list(label = "a formula",
         split = glide_shap_future(DAX ~ SMI + CAC, data = m, width = 15, min_obs = 12),
         whole = single)
  )
  for (cs in cases) expect_identical(cs$split, cs$whole, label = cs$label)
  expect_identical(colnames(cases[[2]]$whole), "smi")
  expect_identical(attr(cases[[2]]$whole, "regressors"), "smi")
  expect_identical(attr(cases[[2]]$whole, "response"), "fx$dax * 2")
  set.seed(8)
  boot <- glide_shap_boot(smi, fx$dax, 15, replicates = 5)
  expect_identical(boot$estimate, glide_shap(smi, fx$dax, 15))
  set.seed(8)
  boot_formula <- glide_shap_boot(DAX ~ SMI, data = m, width = 15, replicates = 5)
  expect_identical(attr(boot_formula$estimate, "response"), "DAX")
  # the bands are the bootstrap's own: no record of their own to go stale
  expect_null(attr(boot$lower, "response"))
})

test_that("a single regressor is named as its argument was written", {
  fx <- index_fixture(seed = 31)
  smi <- fx$x[, "SMI"]
  cases <- list(
    list(got = glide_shap(smi, fx$dax, 10), want = "smi"),
    # a column picked by name goes by that name
    list(got = glide_shap(fx$x[, "CAC"], fx$dax, 10), want = "CAC"),
    list(got = glide_shap(smi, fx$dax, 10, intercept = FALSE), want = "smi"),
    list(got = glide_shap(fx$x[, 1], fx$dax, 10), want = "fx$x[, 1]"),
    # a value with no name of its own
    list(got = do.call(glide_shap, list(smi, fx$dax, 10)), want = "x"),
    list(got = glide_shap(fx$x[, "CAC", drop = FALSE], fx$dax, 10), want = "CAC"),
    list(got = glide_shap(fx$x, fx$dax, 10), want = colnames(fx$x))
  )
  for (cs in cases) {
    expect_identical(colnames(cs$got), cs$want)
    expect_identical(attr(cs$got, "regressors"), cs$want)
  }
  both <- glide_shap(smi, cbind(a = fx$dax, b = -fx$dax), 10)
  expect_identical(lapply(unclass(both), colnames), list(a = "smi", b = "smi"))
})

test_that("the weights are described by what the windows use", {
  describe <- tidewise:::weights_text
  cases <- list(
    list(w = rep(1, 250), n = 500, width = 250, want = "equal"),
    list(w = 0.99^(249:0), n = 500, width = 250, want = "exponential, 0.99 per row back"),
    list(w = 0.99^(0:249), n = 500, width = 250, want = "exponential, 1.0101 per row back"),
    list(w = c(0.1, 0.5, 0.2, 1, 0.7), n = 500, width = 5, want = "5 values from 0.1 to 1"),
    # only the last rows' weights reach windows of a shorter series
    list(w = c(5, 1, 1, 1), n = 3, width = 4, want = "equal"),
    list(w = c(0, 2), n = 10, width = 2, want = "2 values from 0 to 2")
  )
  for (cs in cases) {
    expect_identical(describe(cs$w, cs$n, cs$width), cs$want, label = cs$want)
  }
})

test_that("NA windows are counted by the first reason that applies", {
  set.seed(3)
  n <- 50
  x <- matrix(rnorm(n * 2), n, 2, dimnames = list(NULL, c("a", "b")))
  y <- drop(x %*% c(1, 0.5)) + rnorm(n)
  x[10:11, 1] <- NA    # marked: windows ending on rows 10 and 11
  y[30:32] <- NA       # marked at 30 and 31, too few complete rows at 32 to 34
  x[20, 2] <- Inf      # windows ending on rows 20 to 24
  x[40:50, 1] <- 1     # constant in the windows ending on rows 44 to 50
  got <- suppressWarnings(glide_shap(x, y, 5, min_obs = 3, mark_na = TRUE,
                                     singular = "na"))
  counts <- attr(got, "na.windows")
  expect_identical(counts, c(short = 2L, incomplete = 3L, non.finite = 5L,
                             marked = 4L, singular = 7L))
  expect_identical(sum(counts), sum(is.na(got[, 1])))
  # without mark_na the windows ending on incomplete rows are fitted
  plain <- suppressWarnings(glide_shap(x, y, 5, min_obs = 3,
                                       singular = "na"))
  expect_identical(attr(plain, "na.windows"),
                   c(short = 2L, incomplete = 3L, non.finite = 5L, marked = 0L,
                     singular = 7L))
  # the first window long enough to be fitted is the only other NA window:
  # it is not short, and it is explained
  z <- c(rep(1, 5), rnorm(15))
  expect_warning(first <- glide_shap(z, rnorm(20), 5, singular = "na"),
                 "^1 of 16 windows .* 'z' is constant in 1 of them$")
  expect_identical(attr(first, "na.windows"),
                   c(short = 4L, incomplete = 0L, non.finite = 0L, marked = 0L,
                     singular = 1L))
  # min_obs above width: no window is ever long enough
  never <- suppressWarnings(glide_shap(x, y, 5, min_obs = 6))
  expect_identical(attr(never, "na.windows"),
                   c(short = 50L, incomplete = 0L, non.finite = 0L, marked = 0L,
                     singular = 0L))
})

# Why each window is NA, from the definitions over the window's rows: the
# first of short, incomplete, non-finite and marked that applies, else
# singular; 0 for a window with values.
why_na_oracle <- function(x, y, width, min_obs, na, mark_na = FALSE) {
  needed <- max(min_obs, ncol(x) + 1)
  complete <- rowSums(is.na(x)) == 0 & !is.na(y)
  infinite <- complete & (rowSums(is.infinite(x)) > 0 | is.infinite(y))
  vapply(seq_len(nrow(x)), function(i) {
    rows <- max(1, i - width + 1):i
    if (!na[i]) return(0L)
    if (length(rows) < needed) return(1L)
    if (sum(complete[rows]) < needed) return(2L)
    if (any(infinite[rows])) return(3L)
    if (mark_na && !complete[i]) return(4L)
    5L
  }, 1L)
}

test_that("every routine says why each window is NA, per response", {
  set.seed(3)
  n <- 50
  x <- matrix(rnorm(n * 3), n, 3, dimnames = list(NULL, c("a", "b", "c")))
  y <- cbind(u = drop(x %*% c(1, 0.5, 0)) + rnorm(n), v = rnorm(n))
  x[10:11, 1] <- NA
  y[30:32, "u"] <- NA
  y[5, "v"] <- -Inf
  x[20, 2] <- Inf
  x[40:50, 1] <- 1
  y[12:18, "v"] <- 2
  routine <- function(name, ...) {
    .Call(name, x, y, 6L, rep(1, 6), TRUE, 5L, TRUE, TRUE, TRUE, ...)
  }
  outputs <- list(
    players = routine(tidewise:::`_tidewise_glide_players`, 1:3, "shapley",
                      colnames(x), NULL, NULL, NULL, FALSE),
    groups = routine(tidewise:::`_tidewise_glide_players`, c(1L, 1L, 2L),
                     "shapley", NULL, c("ab", "c"), NULL, NULL, FALSE),
    dominance = routine(tidewise:::`_tidewise_glide_players`, 1:3,
                        "dominance", colnames(x), colnames(x), NULL, NULL,
                        FALSE),
    measures = routine(tidewise:::`_tidewise_glide_importance`, 1:3, "pratt",
                       colnames(x), NULL, FALSE),
    lm = routine(tidewise:::`_tidewise_glide_lm`, "x", NULL, FALSE))
  for (kind in names(outputs)) {
    for (z in colnames(y)) {
      out <- outputs[[kind]][[z]]
      values <- if (kind == "lm") out$coefficients[, 2] else
        if (kind == "measures") out$r.squared else out$values[, 1]
      na <- is.na(values)
      # a constant response still has coefficients
      if (kind == "lm") na <- rowSums(!is.na(out$coefficients)) == 0
      want <- why_na_oracle(x, y[, z], 6, 5, na, mark_na = TRUE)
      expect_identical(as.integer(out$why.na), want, label = paste(kind, z))
      expect_true(any(want == 5L), label = paste(kind, z, "has singular windows"))
    }
  }
  # the record counts them, whichever function made the result
  counts <- function(why) tabulate(why, 5)
  shap <- suppressWarnings(glide_shap(x, y, 6, min_obs = 5, mark_na = TRUE,
                                      singular = "na"))
  lm <- suppressWarnings(glide_lm(x, y, 6, min_obs = 5, mark_na = TRUE,
                                  singular = "na"))
  for (z in colnames(y)) {
    expect_identical(unname(attr(shap[[z]], "na.windows")),
                     counts(as.integer(outputs$players[[z]]$why.na)))
    expect_identical(unname(attr(lm[[z]], "na.windows")),
                     counts(as.integer(outputs$lm[[z]]$why.na)))
  }
})
