# glide_lm_z's per-window coefficients, R-squared and standard errors equal a window-by-window weighted lm refit in R.

online_warning <- "'online' is only supported for equal or exponential decay 'weights'"

make_weights <- function(kind, n_weights, seed = 11) {
  switch(kind,
    equal = rep(1, n_weights),
    exponential = 0.9^((n_weights - 1):0),
    arbitrary = {
      set.seed(seed)
      runif(n_weights, 0.2, 1.5)
    }
  )
}

# Runs glide_lm_z through the harness and returns its result together with the
# text of every warning it raised.
run_glide_lm <- function(x, y, width, weights, intercept, min_obs, mark_na,
                         online) {
  warnings <- character()
  fit <- withCallingHandlers(
    harness()$h_glide_lm_z(x, y, width, weights, intercept, min_obs, TRUE,
                           mark_na, online),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  list(fit = fit, warnings = warnings)
}

test_that("the oracle's standard errors are those of summary.lm on one window", {
  data <- lm_fixture(30, 3, seed = 5)
  w <- 0.9^(11:0)
  rows <- 9:20
  for (intercept in c(TRUE, FALSE)) {
    ref <- oracle_window_lm(data$x, data$y, 12, w, intercept = intercept)
    xs <- data$x[rows, ]
    ys <- data$y[rows]
    model <- if (intercept) lm(ys ~ xs, weights = w) else lm(ys ~ xs - 1, weights = w)
    s <- summary(model)
    info <- paste("intercept", intercept)
    expect_equal(ref$coefficients[20, ], unname(coef(s)[, "Estimate"]),
                 tolerance = 1e-12, info = info)
    expect_equal(ref$std.error[20, ], unname(coef(s)[, "Std. Error"]),
                 tolerance = 1e-12, info = info)
    expect_equal(ref$r.squared[20, 1], s$r.squared, tolerance = 1e-12,
                 info = info)
  }
})

# Every combination of these is run on each data layout below.
grid <- expand.grid(
  intercept = c(TRUE, FALSE),
  shape = c("matrix", "one-column matrix", "vector"),
  weights = c("equal", "exponential", "arbitrary"),
  online = c(TRUE, FALSE),
  mark_na = c(FALSE, TRUE),
  stringsAsFactors = FALSE
)

layouts <- list(
  list(what = "NA and NaN in regressors and response, min_obs below width",
       n = 60, width = 12, min_obs = 9, extra_weights = 0, n_na = 2),
  list(what = "min_obs below p + 1 and more weights than width",
       n = 60, width = 12, min_obs = 2, extra_weights = 5, n_na = 3),
  list(what = "width 1", n = 20, width = 1, min_obs = 1, extra_weights = 0,
       n_na = 2),
  list(what = "width greater than the number of rows",
       n = 25, width = 40, min_obs = 5, extra_weights = 0, n_na = 2),
  list(what = "complete rows, min_obs equal to width",
       n = 40, width = 7, min_obs = 7, extra_weights = 3, n_na = 0)
)

for (layout in layouts) {
  test_that(paste("glide_lm_z agrees with the oracle:", layout$what), {
    data <- lm_fixture(layout$n, 3, seed = layout$n + layout$width, n_na = layout$n_na)
    n_weights <- layout$width + layout$extra_weights
    for (k in seq_len(nrow(grid))) {
      case <- grid[k, ]
      info <- paste(layout$what, "|", paste(names(case), case, sep = "=", collapse = ", "))
      x <- switch(case$shape,
        "matrix" = data$x,
        "one-column matrix" = data$x[, 1, drop = FALSE],
        "vector" = data$x[, 1]
      )
      w <- make_weights(case$weights, n_weights)
      run <- run_glide_lm(x, data$y, layout$width, w, case$intercept,
                          layout$min_obs, case$mark_na, case$online)
      # a single weight counts as equal weights
      arbitrary <- case$weights == "arbitrary" && n_weights > 1
      expected_warnings <- if (case$online && arbitrary) online_warning else character()
      expect_identical(run$warnings, expected_warnings, info = info)
      ref <- oracle_window_lm(x, data$y, layout$width, w,
                              intercept = case$intercept,
                              min_obs = layout$min_obs, mark_na = case$mark_na)
      expect_named(run$fit, c("coefficients", "r.squared", "std.error"))
      expect_matches_oracle(run$fit, ref, info = info)
    }
  })
}

test_that("the data layouts reach fitted windows, df = 0 windows and unfitted ones", {
  # Guards the grid above against data that would only compare NA with NA.
  fixture <- function(layout) {
    lm_fixture(layout$n, 3, seed = layout$n + layout$width, n_na = layout$n_na)
  }
  for (layout in layouts[-3]) {
    data <- fixture(layout)
    w <- rep(1, layout$width + layout$extra_weights)
    ref <- oracle_window_lm(data$x, data$y, layout$width, w, TRUE, layout$min_obs)
    expect_gt(sum(!is.na(ref$std.error[, 1])), 15)
  }
  # incomplete rows leave windows short of min_obs after the first ones
  data <- fixture(layouts[[1]])
  ref <- oracle_window_lm(data$x, data$y, 12, rep(1, 12), TRUE, 9)
  expect_true(anyNA(ref$coefficients[-(1:8), 1]))
  # windows with exactly as many rows as coefficients: fitted, no std. errors
  data <- fixture(layouts[[2]])
  for (intercept in c(TRUE, FALSE)) {
    ref <- oracle_window_lm(data$x, data$y, 12, rep(1, 17), intercept, 2)
    expect_true(any(!is.na(ref$coefficients[, 1]) & is.na(ref$std.error[, 1])))
  }
})

# The R file that loads this session's build of the harness, so that a child
# R session can use the same build without compiling it again; NULL when it
# cannot be found.
harness_loader <- function() {
  harness()
  cache <- normalizePath(file.path(tempdir(), "tidewise-harness"), mustWork = FALSE)
  for (dll in getLoadedDLLs()) {
    path <- dll[["path"]]
    if (startsWith(path, cache)) {
      loader <- file.path(dirname(path), "harness.cpp.R")
      if (file.exists(loader)) return(loader)
    }
  }
  NULL
}

# Runs glide_lm_z on the given cases in a fresh R session. Each case writes its
# result (and any warning texts) to out_dir/<index>.rds, after writing its
# index to progress, so that a crash can be traced to its case.
zero_row_child <- function(loader, test_dir, src, cases, indices, progress,
                           out_dir) {
  h <- new.env()
  if (!is.null(loader)) {
    loadNamespace("Rcpp")
    loadNamespace("RcppParallel")
    sys.source(loader, envir = h)
  } else {
    setwd(test_dir)
    # test_path() then resolves against test_dir, as in the test run
    Sys.setenv(TIDEWISE_SRC = src, TESTTHAT = "true")
    source("helper-harness.R", local = TRUE)
    h <- harness()
  }
  for (i in indices) {
    case <- cases[[i]]
    cat(i, "\n", file = progress, append = TRUE)
    warnings <- character()
    fit <- withCallingHandlers(
      h$h_glide_lm_z(case$x, numeric(0), 4, case$weights, case$intercept, 4,
                     TRUE, FALSE, case$online),
      warning = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
      }
    )
    saveRDS(list(fit = fit, warnings = warnings),
            file.path(out_dir, paste0(i, ".rds")))
  }
}

test_that("zero rows give zero-row results of the right widths", {
  # Run apart from this session: zero-row input has crashed the process. A
  # case that crashes its session fails, and the cases after it run in a new
  # session.
  skip_if_not_installed("callr")
  src <- package_src_dir()
  skip_if(is.null(src), "package sources not found")
  shapes <- list(
    "matrix" = matrix(numeric(0), 0, 3),
    "one-column matrix" = matrix(numeric(0), 0, 1),
    "vector" = numeric(0)
  )
  cases <- list()
  for (shape in names(shapes)) {
    for (intercept in c(TRUE, FALSE)) {
      for (online in c(TRUE, FALSE)) {
        for (w in list(numeric(0), rep(1, 4))) {
          cases[[length(cases) + 1]] <- list(
            label = paste(shape, "| intercept", intercept, "| online", online,
                          "|", length(w), "weights"),
            x = shapes[[shape]], weights = w, intercept = intercept,
            online = online
          )
        }
      }
    }
  }
  loader <- harness_loader()
  out_dir <- tempfile("zero-rows")
  dir.create(out_dir)
  progress <- file.path(out_dir, "progress")
  on.exit(unlink(out_dir, recursive = TRUE))
  todo <- seq_along(cases)
  crashed <- integer()
  while (length(todo) > 0) {
    unlink(progress)
    status <- tryCatch({
      callr::r(zero_row_child,
               args = list(loader, normalizePath(test_path()), src, cases,
                           todo, progress, out_dir))
      "done"
    }, error = function(e) conditionMessage(e))
    if (identical(status, "done")) break
    started <- if (file.exists(progress)) as.integer(readLines(progress)) else integer()
    if (length(started) == 0) {
      fail(paste("the child R session did not start:", status))
      break
    }
    last <- started[length(started)]
    if (file.exists(file.path(out_dir, paste0(last, ".rds")))) {
      fail(paste("the child R session failed after its last case:", status))
      break
    }
    crashed <- c(crashed, last)
    todo <- todo[todo > last]
  }
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    if (i %in% crashed) {
      fail(paste("zero-row glide_lm_z crashed the R session:", case$label))
      next
    }
    file <- file.path(out_dir, paste0(i, ".rds"))
    if (!file.exists(file)) next
    run <- readRDS(file)
    expect_identical(run$warnings, character(), info = case$label)
    ref <- oracle_window_lm(case$x, numeric(0), 4, case$weights,
                            intercept = case$intercept, min_obs = 4)
    expect_identical(run$fit, ref, info = case$label)
  }
})

test_that("regressors in very different units are fitted as in common units", {
  # The slope system is equilibrated before it is solved, so a regressor in
  # micro-units next to one in mega-units is no reason to give up a window.
  data <- lm_fixture(50, 3, seed = 19, n_na = 1)
  x <- sweep(data$x, 2, c(1e-6, 1, 1e6), `*`)
  for (intercept in c(TRUE, FALSE)) {
    for (online in c(TRUE, FALSE)) {
      info <- paste("intercept", intercept, "online", online)
      w <- 0.95^(9:0)
      run <- run_glide_lm(x, data$y, 10, w, intercept, 8, FALSE, online)
      ref <- oracle_window_lm(x, data$y, 10, w, intercept = intercept,
                              min_obs = 8)
      expect_gt(sum(!is.na(ref$coefficients[, 1])), 30)
      expect_matches_oracle(run$fit, ref, info = info)
    }
  }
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
        info <- paste("constant", constant, "intercept", intercept,
                      "online", r$online, "weights", r$weights[1])
        run <- run_glide_lm(x, y, 5, r$weights, intercept, 5, FALSE, r$online)
        ref <- oracle_window_lm(x, y, 5, r$weights, intercept = intercept,
                                min_obs = 5)
        expect_matches_oracle(run$fit, ref, info = info)
        # what the fixture is there to show
        flat <- 15:18
        expect_false(anyNA(run$fit$coefficients[flat, ]), info = info)
        expect_true(all(is.na(run$fit$r.squared[flat, ])), info = info)
        expect_true(all(is.na(run$fit$std.error[flat, ])), info = info)
        expect_true(all(is.na(run$fit$coefficients[c(29:32, 45:48), ])),
                    info = info)
      }
    }
  }
})
