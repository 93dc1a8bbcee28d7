# glide_shap's contributions equal brute-force Shapley sums over per-window weighted least squares, and add up to the full model's R-squared.

# Regressors and response with missing values spread so that, with width 8
# and min_obs 7, windows lose rows to NA in single regressors: such a row is
# left out of the subsets without that regressor too, so that all subsets of
# a window share one sample.
shap_fixture <- function(p, n = 40, q = 1, seed = 100 + p) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  beta <- seq_len(p) / p
  y <- matrix(drop(x %*% beta), n, q) + matrix(rnorm(n * q, sd = 0.8), n, q)
  y[6, 1] <- NA
  x[14, 1] <- NA
  x[20, p] <- NA
  x[30, 1] <- NaN
  if (p >= 2) x[33, 2] <- NA
  if (q >= 2) y[25, 2] <- NA
  list(x = x, y = if (q == 1) drop(y) else y)
}

shap_weights <- function(kind, width) {
  switch(kind,
    equal = rep(1, width),
    exponential = 0.9^((width - 1):0),
    # the first two weights belong to no window
    long_exponential = 0.8^((width + 1):0)
  )
}

test_that("contributions match the brute-force Shapley oracle", {
  width <- 8
  grid <- expand.grid(
    p = c(1, 2, 3, 5), intercept = c(TRUE, FALSE),
    weights = c("equal", "exponential"), online = c(TRUE, FALSE),
    q = 1, min_obs = 7, stringsAsFactors = FALSE
  )
  extra <- data.frame(
    p = c(3, 3, 2, 2, 3, 3, 5),
    intercept = c(TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, TRUE),
    weights = c("exponential", "equal", "long_exponential", "long_exponential",
                "equal", "exponential", "equal"),
    online = c(TRUE, FALSE, TRUE, FALSE, TRUE, TRUE, FALSE),
    # several responses; weights longer than the window; min_obs below the
    # number of coefficients, so early windows fit only the small subsets
    q = c(3, 3, 1, 1, 1, 1, 1),
    min_obs = c(7, 7, 7, 7, 2, 2, 2),
    stringsAsFactors = FALSE
  )
  cases <- rbind(grid, extra)

  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    label <- paste(names(cs), unlist(cs), sep = "=", collapse = ", ")
    fx <- shap_fixture(cs$p, q = cs$q)
    w <- shap_weights(cs$weights, width)
    got <- glide_shap(fx$x, fx$y, width, w, intercept = cs$intercept,
                      min_obs = cs$min_obs, online = cs$online)
    ys <- if (cs$q == 1) list(fx$y) else lapply(seq_len(cs$q), function(z) fx$y[, z])
    if (cs$q == 1) got <- list(got)
    expect_length(got, cs$q)
    for (z in seq_along(ys)) {
      want <- shap_oracle_contrib(fx$x, ys[[z]], width, w,
                                  intercept = cs$intercept, min_obs = cs$min_obs)
      # the fixture must leave fitted windows to compare
      expect_gt(sum(!is.na(want)), nrow(want) * cs$p / 2)
      shap_oracle_expect_close(got[[z]], want, 1e-9, label = label)
    }
  }
})

test_that("a single regressor's contribution is its R-squared series", {
  h <- harness()
  fx <- shap_fixture(1)
  for (intercept in c(TRUE, FALSE)) {
    got <- glide_shap(fx$x, fx$y, 8, intercept = intercept, min_obs = 7)
    rsq <- h$h_glide_lm_z(fx$x, fx$y, 8, rep(1, 8), intercept, 7, TRUE, FALSE,
                          TRUE)$r.squared
    # the harness is a separate build of the same sources: equal up to
    # rounding
    shap_oracle_expect_close(got, rsq, 1e-14)
  }
})

test_that("p = 2: column 1 gets R2(1)/2 + (R2(12) - R2(2))/2", {
  h <- harness()
  fx <- shap_fixture(2)
  w <- shap_weights("exponential", 8)
  y <- shap_common_response(fx$x, fx$y)
  rsq <- function(cols) {
    h$h_glide_lm_z(fx$x[, cols, drop = FALSE], y, 8, w, TRUE, 7, TRUE,
                   FALSE, TRUE)$r.squared[, 1]
  }
  r1 <- rsq(1)
  r2 <- rsq(2)
  r12 <- rsq(1:2)
  got <- glide_shap(fx$x, fx$y, 8, w, min_obs = 7)
  shap_oracle_expect_close(got[, 1], r1 / 2 + (r12 - r2) / 2, 1e-14)
  shap_oracle_expect_close(got[, 2], r2 / 2 + (r12 - r1) / 2, 1e-14)
  expect_gt(sum(!is.na(got)), 40)
})

test_that("where every subset is fitted, contributions add up to the full R-squared", {
  h <- harness()
  width <- 8
  for (p in c(2, 3, 5)) {
    for (intercept in c(TRUE, FALSE)) {
      label <- paste0("p=", p, ", intercept=", intercept)
      fx <- shap_fixture(p)
      w <- shap_weights("exponential", width)
      y <- shap_common_response(fx$x, fx$y)
      subset_rsq <- sapply(seq_len(2^p - 1), function(k) {
        cols <- which(bitwAnd(k, 2^(seq_len(p) - 1)) > 0)
        h$h_glide_lm_z(fx$x[, cols, drop = FALSE], y, width, w, intercept,
                       7, TRUE, FALSE, TRUE)$r.squared[, 1]
      })
      full <- subset_rsq[, 2^p - 1]
      all_fitted <- apply(is.finite(subset_rsq), 1, all)
      # both kinds of window are present
      expect_true(any(all_fitted), label = label)
      expect_true(any(!all_fitted), label = label)

      got <- glide_shap(fx$x, fx$y, width, w, intercept = intercept, min_obs = 7)
      expect_lt(max(abs(rowSums(got)[all_fitted] - full[all_fitted])), 1e-12,
                label = label)
      # and where one subset is not fitted, no column has a contribution
      expect_true(all(is.na(got[!all_fitted, ])), label = label)
    }
  }
})

test_that("a window where only one subset's R-squared is NA has NA in every column", {
  h <- harness()
  set.seed(7)
  n <- 12
  x <- cbind(rnorm(n), rnorm(n))
  # rows 5 to 8 are exactly collinear: only the two-column fit of the window
  # ending at row 8 is singular
  x[5:8, 2] <- 2 * x[5:8, 1]
  y <- rnorm(n)
  rsq <- function(cols) {
    h$h_glide_lm_z(x[, cols, drop = FALSE], y, 4, rep(1, 4), TRUE, 4, TRUE,
                   FALSE, TRUE)$r.squared[, 1]
  }
  expect_true(is.finite(rsq(1)[8]))
  expect_true(is.finite(rsq(2)[8]))
  expect_true(is.na(rsq(1:2)[8]))

  expect_warning(
    got <- glide_shap(x, y, 4),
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
