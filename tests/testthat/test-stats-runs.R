# The window statistics kept for a run of windows at a time: whatever the
# runs, the statistics and the splits are those of the whole series at once,
# to the bit.

runs_fixture <- function(n = 90, p = 3) {
  set.seed(20261217)
  common <- rnorm(n, sd = 0.006)
  x <- common + matrix(rnorm(n * p, sd = 0.01), n, p)
  y <- drop(x %*% seq(1, 0.2, length.out = p)) + rnorm(n, sd = 0.01)
  x[20:31, 2] <- NA          # an NA run across run boundaries
  y[c(5, 47)] <- NA
  x[60, 1] <- 1e12           # an outlier the online sums must forget
  cbind(x, y)
}

test_that("window statistics kept in runs equal those of the whole series", {
  h <- harness()
  xy <- runs_fixture()
  n <- nrow(xy)
  cases <- expand.grid(
    weights = c("equal", "exponential", "other"),
    width = c(1, 8, 25),
    mark_na = c(FALSE, TRUE),
    row_factors = c(FALSE, TRUE),
    stringsAsFactors = FALSE
  )
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    width <- case$width
    weights <- switch(case$weights, equal = rep(1, width),
                      exponential = 0.9^((width - 1):0),
                      other = seq_len(width))
    min_obs <- max(1, width %/% 2)
    online <- case$weights != "other"
    scale <- if (case$row_factors) rexp(n) else numeric(0)
    whole <- if (case$row_factors) {
      h$h_window_stats_scaled(xy, width, weights, TRUE, min_obs, online, scale)
    } else {
      h$h_window_stats(xy, width, weights, TRUE, min_obs, case$mark_na, online)
    }
    mark_na <- case$mark_na && !case$row_factors
    for (run_length in c(1, 3, 7, width, n - 1)) {
      label <- paste(names(case), unlist(case), collapse = ", ")
      in_runs <- h$h_window_stats_runs(xy, width, weights, TRUE, min_obs,
                                       mark_na, online, run_length, scale)
      expect_identical(in_runs, whole,
                       label = sprintf("%s, runs of %d", label, run_length))
    }
  }
})

test_that("splits with the statistics kept in runs equal the whole-series split", {
  h <- harness()
  xy <- runs_fixture(n = 120, p = 4)
  x <- xy[, 1:4]
  y <- cbind(a = xy[, 5], b = rev(xy[, 5]), c = xy[, 5] + xy[, 1])
  y[70:75, "b"] <- NA        # a second group of responses
  for (online in c(TRUE, FALSE)) {
    for (weights in list(rep(1, 30), 0.95^(29:0))) {
      whole <- h$h_glide_shap_runs(x, y, 30, weights, TRUE, 20, FALSE,
                                   online, 0)
      for (stats_windows in c(1, 5, 13, 119)) {
        expect_identical(
          h$h_glide_shap_runs(x, y, 30, weights, TRUE, 20, FALSE, online,
                              stats_windows),
          whole, label = sprintf("online %s, %d windows at a time", online,
                                 stats_windows))
      }
    }
  }
})

test_that("a series longer than the statistics a call keeps splits as at once", {
  # two regressors: the statistics of some 60,000 windows fill the share a
  # call keeps, so that this series takes two runs of them
  h <- harness()
  set.seed(17)
  n <- 75000
  x <- matrix(rnorm(2 * n), n, 2)
  y <- drop(x %*% c(0.5, -0.3)) + rnorm(n)
  x[60000:60300, 1] <- NA
  for (online in c(TRUE, FALSE)) {
    width <- if (online) 250 else 20
    expect_identical(
      unrecorded(glide_shap(x, y, width, online = online)),
      h$h_glide_shap_runs(x, y, width, rep(1, width), TRUE, width, FALSE,
                          online, n),
      label = sprintf("online %s", online))
  }
})

test_that("glide_lm() working on runs of windows fits as on the whole series", {
  h <- harness()
  xy <- runs_fixture(n = 120, p = 3)
  x <- xy[, 1:3]
  y <- cbind(a = xy[, 4], b = rev(xy[, 4]))
  y[70:75, "b"] <- NA        # a second group of responses
  cases <- expand.grid(online = c(TRUE, FALSE), intercept = c(TRUE, FALSE),
                       regressors = c("matrix", "vector"),
                       weights = c("equal", "exponential"),
                       mark_na = c(FALSE, TRUE), stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    xk <- if (case$regressors == "vector") x[, 1] else x
    w <- if (case$weights == "equal") rep(1, 30) else 0.95^(29:0)
    fit <- function(stats_windows) {
      h$h_glide_lm_runs(xk, y, 30, w, case$intercept, 20, case$mark_na,
                        case$online, stats_windows)
    }
    whole <- fit(0)
    label <- paste(names(case), unlist(case), collapse = ", ")
    for (stats_windows in c(1, 7, 50)) {
      expect_identical(fit(stats_windows), whole,
                       label = sprintf("%s, %d windows at a time", label,
                                       stats_windows))
    }
  }
})
