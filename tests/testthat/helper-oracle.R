# Moving-window weighted least squares refitted window by window in plain R, the reference for glide_lm_z.

# Smallest response sum of squares that still counts as variation.
oracle_ss_floor <- 2.220446049250313e-16

# For the window ending at every row i (rows max(1, i - width + 1) .. i), fits
# the weighted regression of y on x over the window's complete rows. The row k
# positions back from i carries weights[length(weights) - k], whether or not
# the rows in between are complete. Returns the three n-row matrices
# "coefficients" (intercept first when there is one), "r.squared" (n x 1) and
# "std.error"; a window that cannot be fitted is all NA. With mark_na, a row
# that is itself incomplete is not fitted either.
oracle_window_lm <- function(x, y, width, weights, intercept = TRUE,
                             min_obs = width, mark_na = FALSE) {
  x <- as.matrix(x)
  storage.mode(x) <- "double"
  dimnames(x) <- NULL
  y <- as.double(y)
  n <- nrow(x)
  p <- ncol(x)
  n_coef <- p + intercept
  coefficients <- matrix(NA_real_, n, n_coef)
  r_squared <- matrix(NA_real_, n, 1)
  std_error <- matrix(NA_real_, n, n_coef)
  # is.na() is TRUE for NaN as well
  complete <- !is.na(y) & rowSums(is.na(x)) == 0
  for (i in seq_len(n)) {
    if (mark_na && !complete[i]) next
    window <- window_sample(i, width, weights, complete)
    rows <- window$rows
    if (length(rows) < max(min_obs, n_coef)) next
    fit <- oracle_fit_one(x[rows, , drop = FALSE], y[rows], window$w, intercept)
    if (is.null(fit)) next
    coefficients[i, ] <- fit$coefficients
    r_squared[i, 1] <- fit$r.squared
    std_error[i, ] <- fit$std.error
  }
  list(coefficients = coefficients, r.squared = r_squared,
       std.error = std_error)
}

# One window: weighted least squares of y on x (plus a constant column when
# intercept) with observation weights w. NULL when the regressors are
# rank deficient.
oracle_fit_one <- function(x, y, w, intercept) {
  design <- if (intercept) cbind(1, x) else x
  fit <- stats::lm.wfit(design, y, w)
  if (fit$rank < ncol(design)) return(NULL)
  b <- unname(fit$coefficients)
  fitted <- drop(design %*% b)
  n_obs <- length(y)
  sum_w <- sum(w)
  if (intercept) {
    y_bar <- sum(w * y) / sum_w
    total_ss <- sum(w * (y - y_bar)^2)
    explained_ss <- sum(w * (fitted - y_bar)^2)
  } else {
    total_ss <- sum(w * y^2)
    explained_ss <- sum(w * fitted^2)
  }
  r_squared <- if (total_ss > oracle_ss_floor) explained_ss / total_ss else NA_real_
  df <- n_obs - ncol(design)
  std_error <- rep(NA_real_, ncol(design))
  if (!is.na(r_squared) && df > 0) {
    # Cholesky inverses stay accurate for regressors in very different units
    sigma2 <- sum(w * (y - fitted)^2) / df
    if (intercept) {
      x_bar <- colSums(w * x) / sum_w
      centred <- sweep(x, 2, x_bar)
      v <- chol2inv(chol(crossprod(centred, w * centred)))
      std_error <- sqrt(sigma2 * c(1 / sum_w + drop(x_bar %*% v %*% x_bar),
                                   diag(v)))
    } else {
      v <- chol2inv(chol(crossprod(x, w * x)))
      std_error <- sqrt(sigma2 * diag(v))
    }
  }
  list(coefficients = b, r.squared = r_squared, std.error = std_error)
}

# Regressors (n x p, standard normal) and a response linear in them plus noise,
# with n_na NA and n_na NaN cells scattered over the regressors and as many
# over the response. Rows are complete outside those cells.
lm_fixture <- function(n, p, seed, n_na = 0) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  y <- drop(1 + x %*% seq(0.8, -0.6, length.out = p)) + rnorm(n)
  if (n_na > 0) {
    cells <- sample(length(x), 2 * n_na)
    x[cells[seq_len(n_na)]] <- NA_real_
    x[cells[-seq_len(n_na)]] <- NaN
    rows <- sample(n, 2 * n_na)
    y[rows[seq_len(n_na)]] <- NA_real_
    y[rows[-seq_len(n_na)]] <- NaN
  }
  list(x = x, y = y)
}

# Same NA / NaN layout and, within tolerance, the same values. The oracle
# writes NA_real_ for windows it cannot fit, so a NaN anywhere in the actual
# result is a difference too.
expect_matches_oracle <- function(actual, expected, tolerance = 1e-9,
                                  info = NULL) {
  for (name in c("coefficients", "r.squared", "std.error")) {
    testthat::expect_identical(dim(actual[[name]]), dim(expected[[name]]),
                               info = paste(info, name))
    testthat::expect_identical(is.na(actual[[name]]), is.na(expected[[name]]),
                               info = paste(info, name))
    testthat::expect_identical(is.nan(actual[[name]]),
                               is.nan(expected[[name]]),
                               info = paste(info, name))
    testthat::expect_equal(actual[[name]], expected[[name]],
                           tolerance = tolerance, info = paste(info, name))
  }
}

# The complete rows of the window ending at row i, with their weights: the
# row k back from i carries weights[length(weights) - k], whether or not the
# rows in between are complete.
window_sample <- function(i, width, weights, complete) {
  rows <- max(1, i - width + 1):i
  w <- weights[length(weights) - (i - rows)]
  keep <- complete[rows]
  list(rows = rows[keep], w = w[keep])
}
