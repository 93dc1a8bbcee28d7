# Reference moving-window R-squared and Shapley contributions, written from
# the definitions with lm.wfit on each window's complete rows. Slow, and only
# meant for small fixtures.

# Per-window R-squared of the weighted regression of y on the columns of x.
# The window of row i is rows max(1, i - width + 1)..i; the row k positions
# back from i takes weights[length(weights) - k], whether or not the rows in
# between are complete. Incomplete rows (an NA in x or y, or in the columns
# of `sample`, which fix the rows every subset of a Shapley sum shares) are
# left out.
shap_oracle_rsq <- function(x, y, width, weights = rep(1, width),
                            intercept = TRUE, min_obs = width, sample = x) {
  x <- as.matrix(x)
  sample <- as.matrix(sample)
  n <- nrow(x)
  p <- ncol(x)
  n_w <- length(weights)
  out <- rep(NA_real_, n)
  for (i in seq_len(n)) {
    rows <- max(1, i - width + 1):i
    w <- weights[n_w - (i - rows)]
    ok <- stats::complete.cases(x[rows, , drop = FALSE], y[rows],
                                sample[rows, , drop = FALSE])
    rows <- rows[ok]
    w <- w[ok]
    n_obs <- length(rows)
    if (n_obs < min_obs || n_obs < p + intercept) next
    xw <- x[rows, , drop = FALSE]
    yw <- y[rows]
    design <- if (intercept) cbind(1, xw) else xw
    fit <- stats::lm.wfit(design, yw, w)
    if (fit$rank < ncol(design)) next
    centre <- if (intercept) sum(w * yw) / sum(w) else 0
    tss <- sum(w * (yw - centre)^2)
    if (tss <= 2.220446049250313e-16) next
    out[i] <- 1 - sum(w * fit$residuals^2) / tss
  }
  out
}

# R-squared series of every subset of the columns of x, as an n x 2^p matrix:
# column k + 1 belongs to the subset holding column j when bit j - 1 of k is
# set; column 1 (the empty subset) is 0. Every subset is fitted on the rows
# where y and all columns of x are present; with per_subset = TRUE, on the
# rows where y and its own columns are (the rule that lets a regressor's
# missing values move credit to it, kept to show the difference).
shap_oracle_subset_rsq <- function(x, y, ..., per_subset = FALSE) {
  x <- as.matrix(x)
  p <- ncol(x)
  table <- matrix(0, nrow(x), 2^p)
  for (k in seq_len(2^p - 1)) {
    cols <- which(bitwAnd(k, 2^(seq_len(p) - 1)) > 0)
    sample <- if (per_subset) x[, cols, drop = FALSE] else x
    table[, k + 1] <- shap_oracle_rsq(x[, cols, drop = FALSE], y, ...,
                                      sample = sample)
  }
  table
}

# Shapley contributions from a subset table as built above: for column j,
# the sum over subsets S without j of |S|! (p - 1 - |S|)! / p! times
# (R2(S + j) - R2(S)).
shap_oracle_shapley <- function(table) {
  p <- round(log2(ncol(table)))
  out <- matrix(0, nrow(table), p)
  for (j in seq_len(p)) {
    bit <- 2^(j - 1)
    for (k in 0:(2^p - 1)) {
      if (bitwAnd(k, bit) > 0) next
      s <- sum(bitwAnd(k, 2^(seq_len(p) - 1)) > 0)
      weight <- factorial(s) * factorial(p - 1 - s) / factorial(p)
      out[, j] <- out[, j] + weight * (table[, k + bit + 1] - table[, k + 1])
    }
  }
  out
}

shap_oracle_contrib <- function(x, y, ...) {
  shap_oracle_shapley(shap_oracle_subset_rsq(x, y, ...))
}

# Same shape, NA in the same places, and every other value within tol
# (absolute).
shap_oracle_expect_close <- function(got, want, tol, label = NULL) {
  got <- unname(got)
  want <- unname(want)
  testthat::expect_identical(dim(got), dim(want), label = label)
  testthat::expect_identical(is.na(got), is.na(want), label = label)
  diff <- if (all(is.na(want))) 0 else max(abs(got - want), na.rm = TRUE)
  testthat::expect_lt(diff, tol, label = label)
}

# The response with every row where a regressor is missing set to NA: a
# single-subset regression on it uses the rows a Shapley sum over x uses.
shap_common_response <- function(x, y) {
  y[!stats::complete.cases(x)] <- NA
  y
}
