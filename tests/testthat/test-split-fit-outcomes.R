# Every window ends in the right outcome (unfitted, no response variation, df = 0, fully fitted) with NA exactly where it belongs, for the three regression workers, by hand-made window statistics and through glide_lm().

is_r_na <- function(v) is.na(v) & !is.nan(v)

# Outcome of window i of a fit with elements coefficients, r.squared and
# std.error (matrices with one row per window).
outcome <- function(fit, i) {
  coef <- fit$coefficients[i, ]
  r2 <- fit$r.squared[i]
  se <- fit$std.error[i, ]
  if (all(is_r_na(coef)) && is_r_na(r2) && all(is_r_na(se))) return("unfitted")
  if (anyNA(coef)) return("coefficients partly missing")
  if (is_r_na(r2)) {
    # the missing R-squared carries through sigma^2 into the standard errors
    return(if (all(is.na(se))) "no response variation" else "standard errors despite no R-squared")
  }
  if (is.na(r2)) return("R-squared NaN")
  if (all(is_r_na(se))) return("df 0")
  if (!anyNA(se)) return("fitted")
  "standard errors partly missing"
}

outcomes <- function(fit) vapply(seq_len(nrow(fit$coefficients)), outcome, "", fit = fit)

# glide_lm() with the results as plain matrices (R-squared as one column),
# its warnings about NA windows muffled; collinear windows NA, the outcome
# these tests classify.
lm_z <- function(x, y, width, weights = rep(1, width), intercept = TRUE,
                 min_obs = width, online = FALSE) {
  fit <- suppressWarnings(glide_lm(x, y, width, weights, intercept = intercept,
                                   min_obs = min_obs, online = online,
                                   singular = "na"))
  list(coefficients = unname(fit$coefficients),
       r.squared = matrix(fit$r.squared),
       std.error = unname(fit$std.error))
}

# A regression worker run on hand-made window statistics: one slice per
# window, worker "true", "false" or "vector".
fit_stats <- function(worker, slices, n_obs, sum_w = rep(6, length(slices)),
                      mean_xy = NULL) {
  n_cols <- nrow(slices[[1]])
  n_rows <- length(slices)
  if (is.null(mean_xy)) mean_xy <- matrix(rep(c(1, 2, 3)[seq_len(n_cols)], each = n_rows), n_rows)
  r <- harness()$h_window_fit(array(unlist(slices), c(n_cols, n_cols, n_rows)),
                              n_obs, sum_w, mean_xy, worker)
  list(coefficients = matrix(r[[1]], n_rows), r.squared = as.vector(r[[2]]),
       std.error = matrix(r[[3]], n_rows))
}

set_entry <- function(m, i, j, value) {
  m[i, j] <- value
  m
}

# Well-conditioned window statistics: regressors then the response.
stats3 <- matrix(c(4, 1, 2,
                   1, 3, 1,
                   2, 1, 5), 3)
stats2 <- matrix(c(4, 2,
                   2, 5), 2)
no_slope3 <- set_entry(set_entry(stats3, 1:2, 3, 0), 3, 1:2, 0)
no_slope2 <- matrix(c(4, 0, 0, 5), 2)

test_that("hand-made window statistics give the outcome of their count, NA and response variation", {
  cases <- list(
    # with intercept, p = 2: fitted from p + 1 rows, standard errors from p + 2
    list("true", stats3, 1, "unfitted"),
    list("true", stats3, 2, "unfitted"),
    list("true", stats3, 3, "df 0"),
    list("true", stats3, 4, "fitted"),
    list("true", set_entry(stats3, 1, 1, NA), 4, "unfitted"),
    list("true", set_entry(stats3, 2, 2, NaN), 4, "unfitted"),
    list("true", set_entry(stats3, 3, 3, NA), 4, "unfitted"),
    list("true", set_entry(stats3, 1, 3, NA), 4, "unfitted"),
    list("true", set_entry(stats3, 3, 2, NaN), 4, "unfitted"),
    list("true", set_entry(stats3, 1, 1, Inf), 4, "unfitted"),
    list("true", set_entry(set_entry(stats3, 2, 1:3, 0), 1:3, 2, 0), 4, "unfitted"),
    list("true", set_entry(set_entry(stats3, 1:2, 1:2, c(4, 2, 2, 1)), 1:2, 3, c(2, 1)), 4, "unfitted"),
    list("true", set_entry(no_slope3, 3, 3, 0), 4, "no response variation"),
    # the response varies when its centred sum of squares is more than 2^-46
    # of its sum of squares about zero, here s_yy + sum_w * mean^2 = s_yy + 54
    list("true", set_entry(no_slope3, 3, 3, 54 * 2^-47), 4, "no response variation"),
    list("true", set_entry(no_slope3, 3, 3, 54 * 2^-45), 4, "fitted"),
    list("true", set_entry(stats3, 3, 3, 0), 3, "no response variation"),
    # without intercept, p = 2: fitted from p rows, standard errors from p + 1
    list("false", stats3, 1, "unfitted"),
    list("false", stats3, 2, "df 0"),
    list("false", stats3, 3, "fitted"),
    list("false", set_entry(stats3, 3, 3, NA), 3, "unfitted"),
    list("false", set_entry(stats3, 2, 1, NA), 3, "unfitted"),
    list("false", set_entry(stats3, 2, 2, Inf), 3, "unfitted"),
    list("false", set_entry(set_entry(stats3, 2, 1:3, 0), 1:3, 2, 0), 3, "unfitted"),
    # without intercept only a response that is zero throughout does not vary
    list("false", set_entry(no_slope3, 3, 3, 0), 3, "no response variation"),
    list("false", set_entry(no_slope3, 3, 3, 2^-1000), 3, "fitted"),
    # one regressor as a vector, no intercept: fitted from one row
    list("vector", stats2, 0, "unfitted"),
    list("vector", stats2, 1, "df 0"),
    list("vector", stats2, 2, "fitted"),
    list("vector", set_entry(stats2, 1, 2, NA), 2, "unfitted"),
    list("vector", set_entry(stats2, 2, 1, NaN), 2, "unfitted"),
    list("vector", set_entry(stats2, 2, 2, NA), 2, "unfitted"),
    list("vector", matrix(c(0, 0, 0, 5), 2), 2, "unfitted"),
    list("vector", matrix(c(Inf, 2, 2, 5), 2), 2, "unfitted"),
    list("vector", set_entry(no_slope2, 2, 2, 0), 2, "no response variation"),
    list("vector", set_entry(no_slope2, 2, 2, 2^-1000), 2, "fitted")
  )
  for (case in cases) {
    info <- paste(case[[1]], "n_obs", case[[3]], paste(case[[2]], collapse = " "))
    # the window sits between two ordinary ones, which must stay fitted
    ordinary <- if (case[[1]] == "vector") stats2 else stats3
    fit <- fit_stats(case[[1]], list(ordinary, case[[2]], ordinary),
                     c(10, case[[3]], 10))
    expect_identical(outcomes(fit), c("fitted", case[[4]], "fitted"), info = info)
  }
})

test_that("hand-made window statistics give the least-squares numbers", {
  S <- stats3[1:2, 1:2]
  s <- stats3[1:2, 3]
  s_yy <- stats3[3, 3]
  b <- solve(S, s)
  r2 <- sum(b * (S %*% b)) / s_yy
  V <- solve(S)

  # with intercept: 5 rows (df 2), weight sum 6, means (1, 2) and 3
  x_mean <- c(1, 2)
  fit <- fit_stats("true", list(stats3), 5, sum_w = 6, mean_xy = matrix(c(1, 2, 3), 1))
  sigma2 <- s_yy * (1 - r2) / 2
  expect_equal(fit$coefficients[1, ], c(3 - sum(x_mean * b), b), tolerance = 1e-13)
  expect_equal(fit$r.squared, r2, tolerance = 1e-13)
  expect_equal(fit$std.error[1, ],
               sqrt(sigma2 * c(1 / 6 + sum(x_mean * (V %*% x_mean)), diag(V))),
               tolerance = 1e-13)

  # without intercept: 5 rows (df 3)
  fit <- fit_stats("false", list(stats3), 5)
  expect_equal(fit$coefficients[1, ], b, tolerance = 1e-13)
  expect_equal(fit$r.squared, r2, tolerance = 1e-13)
  expect_equal(fit$std.error[1, ], sqrt(diag(V) * s_yy * (1 - r2) / 3), tolerance = 1e-13)

  # one regressor as a vector: 5 rows (df 4)
  fit <- fit_stats("vector", list(stats2), 5)
  expect_equal(fit$coefficients[1, ], 0.5, tolerance = 1e-15)
  expect_equal(fit$r.squared, 0.2, tolerance = 1e-15)
  expect_equal(fit$std.error[1, ], sqrt(5 * 0.8 / 4 / 4), tolerance = 1e-15)
})

test_that("windows with fewer than min_obs complete rows are unfitted in all three arrays", {
  x <- cbind(c(1, 4, 2, 8, 5, 7, 3, 6), c(3, 1, 4, 1, 5, 9, 2, 6))
  y <- c(2, 7, 1, 8, 2, 8, 1, 8)
  y_gap <- replace(y, 6, NA)
  cases <- list(
    list(what = "intercept", x = x, intercept = TRUE),
    list(what = "no intercept", x = x, intercept = FALSE),
    list(what = "vector, intercept", x = x[, 1], intercept = TRUE),
    list(what = "vector, no intercept", x = x[, 1], intercept = FALSE)
  )
  for (case in cases) {
    for (online in c(FALSE, TRUE)) {
      info <- paste(case$what, "online", online)
      fit <- lm_z(case$x, y, 4, intercept = case$intercept, online = online)
      expect_identical(outcomes(fit), rep(c("unfitted", "fitted"), c(3, 5)), info = info)
      # a missing response takes the windows holding it below min_obs
      fit <- lm_z(case$x, y_gap, 4, intercept = case$intercept, online = online)
      expect_identical(outcomes(fit), replace(rep("unfitted", 8), 4:5, "fitted"),
                       info = info)
    }
  }
})

test_that("p + 1 rows with intercept, p rows without: values, but no standard errors", {
  x <- c(1, 2, 4, 7)
  y <- c(1, 3, 4, 2)
  fit <- lm_z(x, y, 2)
  expect_identical(outcomes(fit), c("unfitted", "df 0", "df 0", "df 0"))
  expect_equal(fit$coefficients[2:4, 2], c(2, 0.5, -2 / 3), tolerance = 1e-13)
  expect_equal(fit$coefficients[2:4, 1], c(-1, 2, 20 / 3), tolerance = 1e-13)
  expect_equal(fit$r.squared[2:4], c(1, 1, 1), tolerance = 1e-13)

  X <- cbind(c(1, 0, 2, 1), c(1, 3, 1, 1))
  y <- c(5, 3, 4, 9)
  fit <- lm_z(X, y, 3)
  expect_identical(outcomes(fit), c("unfitted", "unfitted", "df 0", "df 0"))
  expect_equal(fit$coefficients[3, ], unname(coef(lm(y[1:3] ~ X[1:3, ]))), tolerance = 1e-12)
  expect_equal(fit$coefficients[4, ], unname(coef(lm(y[2:4] ~ X[2:4, ]))), tolerance = 1e-12)

  fit <- lm_z(X, y, 2, intercept = FALSE)
  expect_identical(outcomes(fit), c("unfitted", "df 0", "df 0", "df 0"))
  for (i in 2:4) {
    expect_equal(fit$coefficients[i, ], solve(X[(i - 1):i, ], y[(i - 1):i]),
                 tolerance = 1e-12, info = i)
    expect_equal(fit$r.squared[i], 1, tolerance = 1e-13, info = i)
  }
})

test_that("collinear, constant and all-zero regressors leave the window unfitted, silently", {
  set.seed(3)
  x1 <- round(rnorm(9), 2)
  y <- round(rnorm(9), 2)
  # regressor constant (or 0) over rows 3 to 6 only: window 6 alone is hit
  part <- function(level) c(2, 7, level, level, level, level, 4, 6, 3)
  digits <- c(3, 1, 4, 1, 5, 9, 2, 6, 5)
  cases <- list(
    list(what = "two identical columns", x = cbind(x1, x1), intercept = TRUE, unfitted = 4:9),
    list(what = "two identical columns, no intercept", x = cbind(x1, x1), intercept = FALSE, unfitted = 4:9),
    list(what = "a column 3 times another", x = cbind(x1, 3 * x1), intercept = TRUE, unfitted = 4:9),
    list(what = "a column 3 times another, no intercept", x = cbind(x1, 3 * x1), intercept = FALSE, unfitted = 4:9),
    list(what = "a column 0.1 times another", x = cbind(0.1 * x1, x1), intercept = TRUE, unfitted = 4:9),
    list(what = "a column the sum of two others", x = cbind(digits, 1:9, digits + 1:9),
         intercept = TRUE, unfitted = 4:9),
    list(what = "a constant column", x = cbind(x1, 5), intercept = TRUE, unfitted = 4:9),
    list(what = "a constant 0.1 column", x = cbind(x1, 0.1), intercept = TRUE, unfitted = 4:9),
    list(what = "a column constant in window 6", x = cbind(x1, part(5)), intercept = TRUE, unfitted = 6),
    list(what = "a column at 0.1 in window 6", x = cbind(x1, part(0.1)), intercept = TRUE, unfitted = 6),
    list(what = "a vector constant in window 6", x = part(0.1), intercept = TRUE, unfitted = 6),
    list(what = "a column zero in window 6, no intercept", x = cbind(x1, part(0)), intercept = FALSE, unfitted = 6),
    list(what = "a vector zero in window 6, no intercept", x = part(0), intercept = FALSE, unfitted = 6)
  )
  runs <- list(
    list(weights = rep(1, 4), online = FALSE),
    list(weights = rep(1, 4), online = TRUE),
    list(weights = c(0.3, 0.7, 1.1, 1.3), online = FALSE),
    list(weights = 0.8^(3:0), online = TRUE)
  )
  for (case in cases) {
    for (run in runs) {
      info <- paste(case$what, "weights", paste(run$weights, collapse = " "),
                    "online", run$online)
      expect_silent(
        fit <- lm_z(case$x, y, 4, run$weights, intercept = case$intercept,
                    online = run$online)
      )
      want <- replace(rep("fitted", 9), 1:3, "unfitted")
      want[case$unfitted] <- "unfitted"
      expect_identical(outcomes(fit), want, info = info)
    }
  }
})

test_that("a constant (with intercept) or zero (without) response: coefficients, no R-squared", {
  x <- cbind(c(1, 4, 2, 8, 5, 7), c(3, 1, 4, 1, 5, 9))
  cases <- list(
    list(what = "constant 5, intercept", level = 5, intercept = TRUE,
         coefficients = c(5, 0, 0)),
    list(what = "constant 0.1, intercept", level = 0.1, intercept = TRUE,
         coefficients = c(0.1, 0, 0)),
    list(what = "zero, no intercept", level = 0, intercept = FALSE,
         coefficients = c(0, 0))
  )
  for (case in cases) {
    for (weights in list(rep(1, 4), c(0.3, 0.7, 1.1, 1.3))) {
      info <- paste(case$what, paste(weights, collapse = " "))
      y <- c(2, 7, case$level, case$level, case$level, case$level)
      fit <- lm_z(x, y, 4, weights, intercept = case$intercept)
      expect_identical(outcomes(fit),
                       c("unfitted", "unfitted", "unfitted", "fitted", "fitted",
                         "no response variation"), info = info)
      expect_equal(fit$coefficients[6, ], case$coefficients, tolerance = 1e-12, info = info)
    }
  }
  # one regressor as a vector, no intercept
  fit <- lm_z(c(1, 4, 2, 8, 5), c(2, 0, 0, 0, 0), 3, intercept = FALSE)
  expect_identical(outcomes(fit)[3:5], c("fitted", "no response variation", "no response variation"))
  expect_identical(fit$coefficients[4:5, 1], c(0, 0))
})

test_that("an exact fit has R-squared 1 and standard errors 0", {
  X <- cbind(c(1, 2, 0, 3, 1, 2, 4), c(0, 1, 1, 2, 5, 3, 2))
  cases <- list(
    list(what = "one regressor, intercept", x = c(1, 2, 3, 4, 5, 6),
         beta = c(1, 2), intercept = TRUE),
    list(what = "one regressor as a matrix, intercept", x = cbind(c(1, 3, 3, 1, 2, 1)),
         beta = c(1, 2), intercept = TRUE),
    list(what = "two regressors, intercept", x = X, beta = c(2, 1, -3), intercept = TRUE),
    list(what = "one regressor as a vector, no intercept", x = c(1, 2, 3, 4, 5, 6),
         beta = 3, intercept = FALSE),
    list(what = "one regressor as a matrix, no intercept", x = cbind(c(1, 2, 3, 4, 5, 6)),
         beta = 3, intercept = FALSE),
    list(what = "two regressors, no intercept", x = X, beta = c(1, -3), intercept = FALSE)
  )
  for (case in cases) {
    design <- if (case$intercept) cbind(1, case$x) else cbind(case$x)
    y <- as.vector(design %*% case$beta)
    n <- nrow(design)
    for (online in c(FALSE, TRUE)) {
      info <- paste(case$what, "online", online)
      fit <- lm_z(case$x, y, 5, online = online, intercept = case$intercept)
      expect_identical(outcomes(fit), rep(c("unfitted", "fitted"), c(4, n - 4)), info = info)
      fitted <- 5:n
      expect_equal(fit$coefficients[fitted, , drop = FALSE],
                   matrix(case$beta, length(fitted), length(case$beta), byrow = TRUE),
                   tolerance = 1e-12, info = info)
      expect_equal(fit$r.squared[fitted], rep(1, length(fitted)), tolerance = 1e-12, info = info)
      expect_equal(fit$std.error[fitted, , drop = FALSE],
                   matrix(0, length(fitted), length(case$beta)),
                   tolerance = 1e-6, info = info)
    }
  }
})

test_that("a vector regressor with one complete row: y / x, R-squared 1, no standard error", {
  x <- c(2, NA, 4, 0.5, NA, 3)
  y <- c(3, 1, -2, 1, 7, 6)
  for (online in c(FALSE, TRUE)) {
    fit <- lm_z(x, y, 2, intercept = FALSE, min_obs = 1, online = online)
    single <- c(1, 2, 3, 5, 6)
    expect_identical(outcomes(fit), replace(rep("df 0", 6), 4, "fitted"), info = online)
    expect_equal(fit$coefficients[single, 1], c(1.5, 1.5, -0.5, 2, 2), tolerance = 1e-15,
                 info = online)
    expect_equal(fit$r.squared[single], rep(1, 5), tolerance = 1e-15, info = online)
  }
})

test_that("one column as a matrix or as a vector, no intercept: the same windows and numbers", {
  set.seed(5)
  x <- round(rnorm(24) * 3, 2)
  y <- round(rnorm(24) * 3 + x, 2)
  x[c(4, 11)] <- NA
  y[17] <- NaN
  x[1:4] <- 0            # windows 1 to 4: zero regressor
  y[7:10] <- 0           # window 10: zero response
  cases <- list(
    list(weights = c(0.5, 0.9, 1.3, 2), min_obs = 2, online = FALSE),
    list(weights = rep(1, 4), min_obs = 1, online = TRUE),
    list(weights = 0.7^(3:0), min_obs = 3, online = TRUE)
  )
  for (case in cases) {
    info <- paste(paste(case$weights, collapse = " "), case$min_obs, case$online)
    by_vector <- lm_z(x, y, 4, case$weights, intercept = FALSE,
                      min_obs = case$min_obs, online = case$online)
    by_matrix <- lm_z(cbind(x), y, 4, case$weights, intercept = FALSE,
                      min_obs = case$min_obs, online = case$online)
    expect_identical(dim(by_matrix$coefficients), c(24L, 1L), info = info)
    expect_identical(dim(by_vector$coefficients), c(24L, 1L), info = info)
    expect_identical(outcomes(by_matrix), outcomes(by_vector), info = info)
    if (!case$online) {
      # (running sums leave rounding residues where the response was 0)
      expect_true(all(c("unfitted", "fitted", "no response variation") %in%
                        outcomes(by_vector)), info = info)
    }
    expect_equal(by_matrix$coefficients, by_vector$coefficients, tolerance = 1e-12, info = info)
    expect_equal(by_matrix$r.squared, by_vector$r.squared, tolerance = 1e-12, info = info)
    expect_equal(by_matrix$std.error, by_vector$std.error, tolerance = 1e-10, info = info)
  }
})
