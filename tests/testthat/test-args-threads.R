# Results are bit-for-bit the same whatever the thread count and parallel backend, and a thread setting that is not a usable count is refused by name before any work, never run with windows left unwritten.

parallel_settings <- list(
  "tbb, 1 thread" = c(RCPP_PARALLEL_BACKEND = "tbb", RCPP_PARALLEL_NUM_THREADS = "1"),
  "tbb, 2 threads" = c(RCPP_PARALLEL_BACKEND = "tbb", RCPP_PARALLEL_NUM_THREADS = "2"),
  "tinythread, 1 thread" = c(RCPP_PARALLEL_BACKEND = "tinythread", RCPP_PARALLEL_NUM_THREADS = "1"),
  "tinythread, 2 threads" = c(RCPP_PARALLEL_BACKEND = "tinythread", RCPP_PARALLEL_NUM_THREADS = "2")
)

# Evaluates f() under every parallel setting and expects every result to be
# identical to the one of the first setting.
expect_same_across_settings <- function(f, info) {
  results <- lapply(parallel_settings, function(vars) with_parallel_env(vars, f()))
  for (setting in names(parallel_settings)[-1]) {
    expect_identical(results[[setting]], results[[1]],
                     info = paste(info, "|", setting, "vs", names(parallel_settings)[1]))
  }
}

thread_fixture <- function() {
  data <- lm_fixture(300, 4, seed = 41, n_na = 6)
  data$x[120:131, 3] <- NA_real_
  data
}

thread_cases <- expand.grid(
  weights = c("equal", "exponential", "arbitrary"),
  intercept = c(TRUE, FALSE),
  online = c(TRUE, FALSE),
  stringsAsFactors = FALSE
)

thread_weights <- function(kind, width) {
  switch(kind,
    equal = rep(1, width),
    exponential = 0.97^((width - 1):0),
    arbitrary = {
      set.seed(43)
      runif(width, 0.2, 1.5)
    }
  )
}

test_that("glide_lm_z does not depend on threads or backend", {
  h <- harness()
  data <- thread_fixture()
  for (k in seq_len(nrow(thread_cases))) {
    case <- thread_cases[k, ]
    info <- paste(names(case), case, sep = "=", collapse = ", ")
    w <- thread_weights(case$weights, 30)
    expect_same_across_settings(function() {
      suppressWarnings(h$h_glide_lm_z(data$x, data$y, 30, w, case$intercept,
                                      20, TRUE, FALSE, case$online))
    }, info)
  }
  # one regressor as a vector, which has its own worker without intercept
  for (intercept in c(TRUE, FALSE)) {
    expect_same_across_settings(function() {
      h$h_glide_lm_z(data$x[, 2], data$y, 30, rep(1, 30), intercept, 20, TRUE,
                     TRUE, TRUE)
    }, paste("vector x, intercept", intercept))
  }
})

test_that("glide_lm()'s slices of windows do not depend on threads or backend", {
  h <- harness()
  data <- thread_fixture()
  # two responses sharing the regressors, and a stretch where one regressor
  # is nearly another, whose windows take the exact steps rather than the
  # factored system
  y <- cbind(u = data$y, v = data$y + data$x[, 1])
  x <- data$x
  set.seed(44)
  x[200:240, 4] <- 3 * x[200:240, 1] + 1e-9 * rnorm(41)
  for (k in seq_len(nrow(thread_cases))) {
    case <- thread_cases[k, ]
    info <- paste(names(case), case, sep = "=", collapse = ", ")
    w <- thread_weights(case$weights, 30)
    expect_same_across_settings(function() {
      list(suppressWarnings(glide_lm(x, y, 30, w, case$intercept, 20,
                                     online = case$online)),
           # runs of 37 windows, cut in slices per thread
           suppressWarnings(h$h_glide_lm_runs(x, y, 30, w, case$intercept,
                                              20, FALSE, case$online, 37)))
    }, info)
  }
})

test_that("window statistics do not depend on threads or backend", {
  h <- harness()
  data <- thread_fixture()
  xy <- cbind(data$x, data$y)
  for (online in c(TRUE, FALSE)) {
    for (intercept in c(TRUE, FALSE)) {
      expect_same_across_settings(function() {
        st <- h$h_window_stats(xy, 30, 0.97^(29:0), intercept, 20, FALSE, online)
        # one window per row, so that a difference is reported by window
        st$cross_prod <- t(matrix(st$cross_prod, nrow = ncol(xy)^2))
        st
      }, paste("online", online, "intercept", intercept))
    }
  }
})

test_that("glide_shap does not depend on threads or backend", {
  data <- thread_fixture()
  expect_same_across_settings(function() {
    tidewise::glide_shap(data$x, data$y, 30)
  }, "defaults")
  expect_same_across_settings(function() {
    tidewise::glide_shap(data$x, data$y, 30, weights = 0.97^(29:0),
                         intercept = FALSE, min_obs = 20, online = FALSE)
  }, "exponential weights, no intercept, per-window statistics")
  expect_same_across_settings(function() {
    tidewise::glide_shap(data$x, cbind(a = data$y, b = rev(data$y)), 30)
  }, "two response columns")
  # enough work to run in parallel (small calls run on one thread): ten
  # regressors, responses missing different rows, per-window statistics
  set.seed(44)
  n <- 1500
  x <- matrix(rnorm(n * 10), n, 10)
  x[c(50, 400, 401), 2] <- NA
  y <- cbind(drop(x[, 1:3] %*% c(1, 0.5, -1)) + rnorm(n), rnorm(n), rnorm(n))
  y[c(10, 700), 2] <- NaN
  expect_same_across_settings(function() {
    tidewise::glide_shap(x, y, 120, weights = 0.99^(119:0), min_obs = 100,
                         online = FALSE)
  }, "ten regressors, three responses")
  colnames(x) <- letters[1:10]
  groups <- list(first = c("a", "b", "c"), second = c("e", "f"))
  expect_same_across_settings(function() {
    tidewise::glide_shap(x, y, 120, min_obs = 100, groups = groups,
                         always = "j")
  }, "groups and a control")
  expect_same_across_settings(function() {
    tidewise::glide_shap(x, y[, 1], 120, min_obs = 100, groups = groups,
                         owen = TRUE)
  }, "Owen values")
  expect_same_across_settings(function() {
    tidewise::glide_dominance(x[, 1:6], y, 120, min_obs = 100,
                              groups = groups[1], online = FALSE)
  }, "dominance")
})

# A call small enough to run on the R thread alone works its windows in one
# slice; a large one in several slices per thread. A window's values depend
# only on the rows up to it, so the first windows of a large call are those
# of a small call on its first rows.
test_that("a small call on the R thread alone gives the first windows of a large parallel call to the bit", {
  set.seed(46)
  n <- 2000
  x <- matrix(rnorm(n * 6), n, 6)
  x[c(30, 31, 1200), 4] <- NA
  y <- drop(x[, 1:3] %*% c(1, -0.5, 0.25)) + rnorm(n)
  values <- function(out) matrix(c(unclass(out)), nrow(out))
  cases <- list(
    list(weights = rep(1, 20), online = TRUE),
    list(weights = 0.95^(19:0), online = TRUE),
    list(weights = 0.95^(19:0), online = FALSE)
  )
  for (threads in c("1", "2")) {
    with_parallel_env(c(RCPP_PARALLEL_NUM_THREADS = threads), {
      for (case in cases) {
        info <- sprintf("%s threads, online %s, weights %s", threads,
                        case$online, case$weights[1])
        large <- glide_shap(x, y, 20, weights = case$weights,
                            min_obs = 15, online = case$online)
        for (rows in c(25, 100)) {
          small <- glide_shap(x[seq_len(rows), ], y[seq_len(rows)], 20,
                              weights = case$weights, min_obs = 15,
                              online = case$online)
          expect_identical(values(small),
                           values(large)[seq_len(rows), , drop = FALSE],
                           info = paste(info, "|", rows, "rows"))
          expect_true(any(!is.na(values(small))), info = info)
        }
      }
    })
  }
})

thread_setting_error <- function(value) {
  sprintf(paste0("the environment variable RCPP_PARALLEL_NUM_THREADS is \"%s\", ",
                 "but it must be a whole number of threads from 1 to 1024: set ",
                 "it with RcppParallel::setThreadOptions(numThreads = ), or ",
                 "unset it for the default"), value)
}

# Settings that are not a whole number from 1 to 1024. Through RcppParallel
# and the thread count the library took from them, some of these used to
# give all zeros (2147483648, 4294967296), "vector::reserve" errors
# (2147483647, 100000000000000000000), a silent single thread (4294967297),
# windows left at zero or an aborted R (100000), or the default without a
# word (1e20, 2.5, " 2").
bad_thread_settings <- c(
  "0", "-1", "-8", "1025", "100000", "2147483647", "2147483648", "4294967296",
  "4294967297", "100000000000000000000", "1e20", "1e+20", "2.5", "4.0", " 2",
  "2 ", "+2", "0x10", "two", "NA", "Inf"
)

test_that("an unusable RCPP_PARALLEL_NUM_THREADS is refused by name, whatever the backend", {
  data <- thread_fixture()
  returns <- as.data.frame(cbind(y = data$y, data$x))
  for (backend in c("tbb", "tinythread")) {
    for (value in bad_thread_settings) {
      label <- sprintf("%s, \"%s\"", backend, value)
      with_parallel_env(c(RCPP_PARALLEL_BACKEND = backend,
                          RCPP_PARALLEL_NUM_THREADS = value), {
        expect_error(glide_shap(data$x, data$y, 30), thread_setting_error(value),
                     fixed = TRUE, label = label)
        expect_error(glide_shap(y ~ ., data = returns, width = 30),
                     thread_setting_error(value), fixed = TRUE,
                     label = paste(label, "formula"))
      })
    }
  }
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  with_parallel_env(c(RCPP_PARALLEL_NUM_THREADS = "0"), {
    expect_error(glide_shap_future(data$x, cbind(data$y, -data$y), 30),
                 thread_setting_error("0"), fixed = TRUE)
  })
})

test_that("usable thread settings, also from RcppParallel::setThreadOptions, give the default result", {
  data <- thread_fixture()
  want <- with_parallel_env(c(RCPP_PARALLEL_NUM_THREADS = "2"),
                            glide_shap(data$x, data$y, 30))
  old <- Sys.getenv("RCPP_PARALLEL_NUM_THREADS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("RCPP_PARALLEL_NUM_THREADS") else
    Sys.setenv(RCPP_PARALLEL_NUM_THREADS = old))
  # setThreadOptions truncates a number to a whole one and unsets the
  # variable for "auto"
  for (threads in list(1, 2, 3.7, 1024, "auto")) {
    RcppParallel::setThreadOptions(numThreads = threads)
    expect_identical(glide_shap(data$x, data$y, 30), want,
                     label = paste("setThreadOptions", threads))
  }
  for (value in c("1", "4", "0016", "1024", "")) {
    Sys.setenv(RCPP_PARALLEL_NUM_THREADS = value)
    expect_identical(glide_shap(data$x, data$y, 30), want,
                     label = sprintf("\"%s\"", value))
  }
  # setThreadOptions(numThreads = 0) writes "0", refused as it is
  RcppParallel::setThreadOptions(numThreads = 0)
  expect_error(glide_shap(data$x, data$y, 30), thread_setting_error("0"),
               fixed = TRUE)
})

# The library's own check, below the R one: each setting in a fresh R
# process (an arena RcppParallel cannot make would abort R), the routine
# called directly on enough windows to run in parallel.
thread_setting_child <- function(backend, values) {
  script <- tempfile(fileext = ".R")
  out <- tempfile(fileext = ".rds")
  on.exit(unlink(c(script, out)))
  writeLines(c(
    sprintf("library(tidewise, lib.loc = %s)", deparse(dirname(find.package("tidewise")))),
    "routine <- getNativeSymbolInfo('_tidewise_glide_shap', PACKAGE = 'tidewise')",
    "set.seed(45); n <- 3000",
    "x <- matrix(rnorm(n * 6), n, 6); y <- drop(x %*% (1:6)) + rnorm(n)",
    "run <- function() tryCatch(.Call(routine, x, y, 200L, rep(1, 200), TRUE,",
    "  200L, TRUE, FALSE, TRUE), error = function(e) conditionMessage(e))",
    sprintf("values <- %s", paste(deparse(values), collapse = "")),
    "got <- lapply(values, function(v) {",
    "  Sys.setenv(RCPP_PARALLEL_NUM_THREADS = v); run()",
    "})",
    sprintf("saveRDS(setNames(got, values), %s)", deparse(out))
  ), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
                    env = sprintf("RCPP_PARALLEL_BACKEND=%s", backend),
                    stdout = FALSE, stderr = FALSE)
  list(status = status, result = if (file.exists(out)) readRDS(out))
}

test_that("the library refuses a thread setting it cannot use, on both backends", {
  values <- c("0", "-3", "abc", "1e20", "+4", "1025", "100000", "2147483647",
              "2147483648", "4294967296", "4294967297", "100000000000000000000")
  for (backend in c("tbb", "tinythread")) {
    got <- thread_setting_child(backend, values)
    expect_identical(got$status, 0L, label = paste(backend, "exit status"))
    expect_identical(got$result, setNames(as.list(thread_setting_error(values)), values),
                     label = backend)
  }
})
