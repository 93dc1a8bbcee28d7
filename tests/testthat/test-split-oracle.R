# What a Shapley split of R-squared must be, shown on small fixtures against
# glide_lm()'s R-squared of single subsets on the rows the split shares.

# Regressors and a response with missing values spread so that, with width 8
# and min_obs 7, windows lose rows to NA in single regressors: such a row is
# left out of the subsets without that regressor too, so that all subsets of
# a window share one sample.
shap_fixture <- function(p, n = 40, seed = 100 + p) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  y <- drop(x %*% (seq_len(p) / p)) + rnorm(n, sd = 0.8)
  y[6] <- NA
  x[14, 1] <- NA
  x[20, p] <- NA
  x[30, 1] <- NaN
  if (p >= 2) x[33, 2] <- NA
  list(x = x, y = y)
}

# R-squared per window of y on the columns cols of x, fitted on the rows
# where every column of x is present.
subset_rsq <- function(x, y, cols, width, weights = rep(1, width),
                       intercept = TRUE, min_obs = width) {
  fit <- suppressWarnings(
    glide_lm(x[, cols, drop = FALSE], shap_common_response(x, y), width,
             weights, intercept = intercept, min_obs = min_obs,
             singular = "na"))
  drop(fit$r.squared)
}

test_that("a single regressor's contribution is its R-squared series", {
  fx <- shap_fixture(1)
  for (intercept in c(TRUE, FALSE)) {
    got <- glide_shap(fx$x, fx$y, 8, intercept = intercept, min_obs = 7)
    want <- subset_rsq(fx$x, fx$y, 1, 8, intercept = intercept, min_obs = 7)
    shap_oracle_expect_close(got, cbind(want), 1e-14)
  }
})

test_that("p = 2: column 1 gets R2(1)/2 + (R2(12) - R2(2))/2", {
  fx <- shap_fixture(2)
  w <- 0.9^(7:0)
  rsq <- function(cols) subset_rsq(fx$x, fx$y, cols, 8, w, min_obs = 7)
  r1 <- rsq(1)
  r2 <- rsq(2)
  r12 <- rsq(1:2)
  got <- glide_shap(fx$x, fx$y, 8, w, min_obs = 7)
  shap_oracle_expect_close(got[, 1], r1 / 2 + (r12 - r2) / 2, 1e-14)
  shap_oracle_expect_close(got[, 2], r2 / 2 + (r12 - r1) / 2, 1e-14)
  expect_gt(sum(!is.na(got)), 40)
})

test_that("where every subset is fitted, contributions add up to the full R-squared", {
  cases <- expand.grid(p = c(2, 3, 5, 8), intercept = c(TRUE, FALSE))
  for (r in seq_len(nrow(cases))) {
    p <- cases$p[r]
    intercept <- cases$intercept[r]
    label <- paste0("p=", p, ", intercept=", intercept)
    fx <- shap_fixture(p, n = 60)
    w <- 0.9^(11:0)
    full <- subset_rsq(fx$x, fx$y, seq_len(p), 12, w, intercept, min_obs = 10)
    fitted <- !is.na(full)
    expect_gt(sum(fitted), 20, label = label)
    got <- glide_shap(fx$x, fx$y, 12, w, intercept = intercept, min_obs = 10)
    expect_identical(unname(rowSums(is.na(got)) > 0), !fitted, label = label)
    expect_lt(max(abs(rowSums(got)[fitted] - full[fitted])), 1e-12,
              label = label)
  }
})

test_that("a window where only one subset's R-squared is NA has NA in every column", {
  set.seed(7)
  n <- 12
  x <- cbind(rnorm(n), rnorm(n))
  # rows 5 to 8 are exactly collinear: only the two-column fit of the window
  # ending at row 8 is singular
  x[5:8, 2] <- 2 * x[5:8, 1]
  y <- rnorm(n)
  expect_true(is.finite(subset_rsq(x, y, 1, 4)[8]))
  expect_true(is.finite(subset_rsq(x, y, 2, 4)[8]))
  expect_true(is.na(subset_rsq(x, y, 1:2, 4)[8]))

  expect_warning(
    got <- glide_shap(x, y, 4, singular = "na"),
    "1 of 9 windows with enough complete rows are NA because the regressors are collinear or the response is constant in them",
    fixed = TRUE
  )
  expect_identical(unname(is.na(got)), cbind(1:n < 4 | 1:n == 8, 1:n < 4 | 1:n == 8))
  shap_oracle_expect_close(got, shap_oracle_contrib(x, y, 4), 1e-9)
})

test_that("a constant response window gives NA contributions", {
  set.seed(8)
  n <- 10
  x <- matrix(rnorm(n * 3), n, 3)
  y <- rnorm(n)
  y[4:7] <- 2.5
  why <- "1 of 7 windows with enough complete rows are NA because the regressors are collinear or the response is constant in them: the response is %s in 1 of them"
  expect_warning(got <- glide_shap(x, y, 4, intercept = TRUE),
                 sprintf(why, "constant"), fixed = TRUE)
  expect_true(all(is.na(got[7, ])))
  expect_false(anyNA(got[c(6, 8), ]))
  # through the origin a constant nonzero response is still fitted
  got0 <- glide_shap(x, y, 4, intercept = FALSE)
  expect_false(anyNA(got0[4:n, ]))
  y[4:7] <- 0
  expect_warning(got0 <- glide_shap(x, y, 4, intercept = FALSE),
                 sprintf(why, "zero"), fixed = TRUE)
  expect_true(all(is.na(got0[7, ])))
})
