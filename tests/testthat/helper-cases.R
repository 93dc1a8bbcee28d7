# The fixtures of the fast-path case table (test-split-cases.R), shared with
# the tests of the folded Shapley value.

# Regressors with a signal in every column and a response, then the layout
# asked for: missing values in the response, in one or in every regressor,
# or in several places at once; duplicated, proportional or window-constant
# columns; columns in very different units; a response matrix whose columns
# miss different rows.
case_fixture <- function(p, layout, n = 40, seed = 500 + p) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  y <- drop(x %*% (seq_len(p) / p)) + rnorm(n, sd = 0.7)
  last <- p
  switch(layout,
    complete = NULL,
    na_response = { y[c(5, 17, 18)] <- NA },
    nan_response = { y[c(9, 25)] <- NaN },
    na_one = { x[c(7, 21, 22, 30), 1] <- NA; x[12, 1] <- NaN },
    na_all = { for (j in seq_len(p)) x[(3 * j + 5 * (j - 1)) %% n + 1, j] <- NA },
    mixed = {
      y[6] <- NA
      x[14, 1] <- NA
      x[20, last] <- NA
      x[30, 1] <- NaN
      if (p >= 2) x[33, 2] <- NA
    },
    identical = { x[, last] <- x[, 1] },
    proportional = { x[, last] <- -3 * x[, 1] },
    # constant in the windows that end in rows 16 to 24 (width 8)
    window_constant = { x[9:24, last] <- 1.25 },
    scaled = {
      x[, 1] <- x[, 1] * 1e-8
      x[, last] <- x[, last] * 1e8
    },
    response_matrix = {
      y <- cbind(y, rev(y), y + rnorm(n))
      y[c(4, 11), 1] <- NA
      y[20, 2] <- NaN
      x[15, 1] <- NA
    }
  )
  list(x = x, y = y)
}

case_weights <- function(kind, width) {
  switch(kind,
    equal = rep(1, width),
    exponential = 0.9^((width - 1):0),
    arbitrary = {
      set.seed(width)
      runif(width, 0.2, 1.5)
    },
    # more weights than the window holds; only the last width count
    long = 0.85^((width + 4):0)
  )
}
