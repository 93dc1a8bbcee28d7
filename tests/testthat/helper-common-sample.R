# Brute-force Shapley contributions on one common sample per window, written
# window by window from the definitions: the window's rows that are complete
# in the response and in every regressor, every subset of the regressors
# fitted on exactly those rows with lm.wfit, and the Shapley sum over the
# subsets. Slow, and only meant for small fixtures.

# The contributions of the window's regressors, or NULL when the window has
# no decomposition: too few rows, rank-deficient regressors, or no variation
# in the response. xw, yw and w hold the window's complete rows only.
common_sample_window <- function(xw, yw, w, intercept, min_obs) {
  p <- ncol(xw)
  if (length(yw) < max(min_obs, p + intercept)) return(NULL)
  centre <- if (intercept) sum(w * yw) / sum(w) else 0
  tss <- sum(w * (yw - centre)^2)
  if (tss <= 2.220446049250313e-16) return(NULL)
  bits <- 2^(seq_len(p) - 1)
  # rsq[k + 1] belongs to the subset holding column j when bit j - 1 of k is
  # set; the empty subset explains nothing
  rsq <- numeric(2^p)
  for (k in seq_len(2^p - 1)) {
    cols <- which(bitwAnd(k, bits) > 0)
    design <- xw[, cols, drop = FALSE]
    if (intercept) design <- cbind(1, design)
    fit <- stats::lm.wfit(design, yw, w)
    if (fit$rank < ncol(design)) return(NULL)
    rsq[k + 1] <- 1 - sum(w * fit$residuals^2) / tss
  }
  size <- vapply(0:(2^p - 1), function(k) sum(bitwAnd(k, bits) > 0), 0)
  vapply(seq_len(p), function(j) {
    without <- which(bitwAnd(0:(2^p - 1), bits[j]) == 0)
    s <- size[without]
    shapley_weight <- factorial(s) * factorial(p - 1 - s) / factorial(p)
    sum(shapley_weight * (rsq[without + bits[j]] - rsq[without]))
  }, 0)
}

# The n x p matrix of contributions for one response vector y: the window of
# row i is rows max(1, i - width + 1)..i, and the row k positions back from i
# carries weights[length(weights) - k], whether or not the rows in between
# are complete. With mark_na, a window whose newest row is incomplete is NA.
common_sample_contrib <- function(x, y, width, weights = rep(1, width),
                                  intercept = TRUE, min_obs = width,
                                  mark_na = FALSE) {
  x <- as.matrix(x)
  n <- nrow(x)
  out <- matrix(NA_real_, n, ncol(x))
  # is.na() is TRUE for NaN as well
  complete <- !is.na(y) & rowSums(is.na(x)) == 0
  for (i in seq_len(n)) {
    if (mark_na && !complete[i]) next
    window <- window_sample(i, width, weights, complete)
    shares <- common_sample_window(x[window$rows, , drop = FALSE],
                                   y[window$rows], window$w, intercept, min_obs)
    if (!is.null(shares)) out[i, ] <- shares
  }
  out
}
