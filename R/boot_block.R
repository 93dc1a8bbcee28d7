# The bootstrap's block from the data: Politis and White's (2004) choice for
# the circular block bootstrap, with the constant of Patton, Politis and
# White's (2009) correction. A replicate's blocks share a multiplier with the
# Bartlett weight max(0, 1 - |s - t| / block), the weight the circular block
# bootstrap gives a lag, so the rule for that bootstrap's variance is the
# one that fits.

# The block for the windows of `weights` over the rows of x and y: the
# rule's block for a window of as many rows as the weights count, for the
# series R-squared is made of (every column, each regressor's product with
# each response, and their squares, which carry dependence that the columns
# themselves may not show, as in returns), the longest of them. At least 1,
# at most the window.
auto_block <- function(x, y, weights, width) {
  x <- plain_values(x)
  y <- plain_values(y)
  data <- cbind(x, y)
  data <- data[rowSums(!is.finite(data)) == 0, , drop = FALSE]
  n <- nrow(data)
  if (n < 8) return(1L)
  centred <- sweep(data, 2, colMeans(data))
  # each series on a scale of its own: the rule reads only ratios of a
  # series' autocovariances, and products and squares of data in any units
  # neither overflow nor underflow
  size <- apply(abs(centred), 2, max)
  size[!(size > 0)] <- 1
  centred <- sweep(centred, 2, size, `/`)
  p <- ncol(x)
  products <- do.call(cbind, lapply(p + seq_len(ncol(y)), function(z) {
    centred[, seq_len(p), drop = FALSE] * centred[, z]
  }))
  series <- cbind(centred, products, centred^2)
  rows <- window_rows_counted(weights, min(width, n))
  constant <- max(vapply(seq_len(ncol(series)),
                         function(k) block_constant(series[, k]), 0))
  longest <- ceiling(min(3 * sqrt(rows), rows / 3))
  block <- ceiling(constant * rows^(1 / 3))
  as.integer(max(1, min(block, longest, width)))
}

# The rows a window of these weights counts for the variance of a weighted
# mean, (sum w)^2 / sum w^2: n for n equal weights.
window_rows_counted <- function(weights, rows) {
  w <- abs(as.double(utils::tail(weights, rows)))
  if (!any(w > 0)) return(rows)
  # on the scale of the largest, so that no square overflows or underflows
  w <- w / max(w)
  sum(w)^2 / sum(w^2)
}

# (2 G^2 / D)^(1/3) of one series, the block being this times the cube root
# of the rows: G the flat-top estimate of sum |k| gamma(k), D = 4/3 g(0)^2
# with g(0) the flat-top estimate of the long-run variance. The lag window's
# bandwidth is twice the first lag after which K_N autocorrelations in a row
# are within 2 sqrt(log10(n) / n) of 0.
block_constant <- function(v) {
  n <- length(v)
  k_n <- max(5, ceiling(log10(n)))
  m_max <- ceiling(sqrt(n)) + k_n
  lags <- min(n - 1, m_max + k_n)
  gamma <- autocovariances(v, lags)
  if (!(gamma[1] > 0)) return(0)
  bandwidth <- flat_top_bandwidth(gamma, n)
  if (bandwidth == 0) return(0)
  k <- seq_len(bandwidth)
  flat_top <- pmin(1, 2 * (1 - k / bandwidth))
  long_run <- gamma[1] + 2 * sum(flat_top * gamma[k + 1])
  g <- 2 * sum(flat_top * k * gamma[k + 1])
  if (!(long_run > 0)) return(0)
  (2 * g^2 / (4 / 3 * long_run^2))^(1 / 3)
}

# Twice the first lag after which K_N autocorrelations in a row are within
# 2 sqrt(log10(n) / n) of 0, from gamma(0), gamma(1), ...
flat_top_bandwidth <- function(gamma, n) {
  k_n <- max(5, ceiling(log10(n)))
  m_max <- ceiling(sqrt(n)) + k_n
  lags <- length(gamma) - 1
  small <- abs(gamma[-1] / gamma[1]) < 2 * sqrt(log10(n) / n)
  m_hat <- m_max
  for (m in 0:m_max) {
    if (m + 1 > lags || all(small[(m + 1):min(m + k_n, lags)])) {
      m_hat <- m
      break
    }
  }
  min(2 * m_hat, m_max, lags)
}

# gamma(0), ..., gamma(lags) of a series about its mean, divided by n, by
# the fast Fourier transform (O(n log n) however many lags).
autocovariances <- function(v, lags) {
  n <- length(v)
  v <- v - mean(v)
  size <- stats::nextn(2 * n)
  spectrum <- stats::fft(c(v, rep(0, size - n)))
  Re(stats::fft(Mod(spectrum)^2, inverse = TRUE))[seq_len(lags + 1)] /
    (as.double(size) * n)
}
