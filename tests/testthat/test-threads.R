# Results are bit-for-bit the same whatever the thread count and parallel backend.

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
})
