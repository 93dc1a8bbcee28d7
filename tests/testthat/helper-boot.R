# The Gaussian model of the bootstrap's coverage checks (test-boot-bands.R)
# and of the coverage study (bench/coverage.R): its population split, its
# rows and the coverage of glide_shap_boot()'s intervals over independent
# series.

# The population Shapley split of R-squared for y = x beta + e, x ~ N(0,
# sigma), e ~ N(0, s2): every subset's R-squared from the covariances.
population_split <- function(sigma, beta, s2) {
  p <- length(beta)
  var_y <- drop(t(beta) %*% sigma %*% beta) + s2
  cov_xy <- drop(sigma %*% beta)
  r2 <- function(s) {
    if (length(s) == 0) return(0)
    drop(t(cov_xy[s]) %*% solve(sigma[s, s, drop = FALSE], cov_xy[s])) / var_y
  }
  sapply(seq_len(p), function(j) {
    others <- setdiff(seq_len(p), j)
    total <- 0
    for (k in 0:(2^(p - 1) - 1)) {
      s <- others[bitwAnd(k, 2^(seq_along(others) - 1)) > 0]
      w <- factorial(length(s)) * factorial(p - 1 - length(s)) / factorial(p)
      total <- total + w * (r2(c(s, j)) - r2(s))
    }
    total
  })
}

# Rows of a Gaussian model with covariance sigma, every series (the
# regressors' sources and the error) AR(1) with coefficient phi and unit
# variance, so that the population split is that of the independent model.
gaussian_rows <- function(n, sigma, beta, phi) {
  p <- length(beta)
  ar <- function() {
    e <- rnorm(n + 100)
    z <- stats::filter(e, phi, method = "recursive")
    as.numeric(z[-(1:100)]) * sqrt(1 - phi^2)
  }
  z <- sapply(seq_len(p + 1), function(k) ar())
  x <- z[, seq_len(p)] %*% chol(sigma)
  list(x = x, y = drop(x %*% beta) + z[, p + 1])
}

# Share of the last window's 90 % intervals (one window of 250 rows per
# series, intervals of `type`) that cover the population split, with the
# intervals' mean width as the attribute "width".
coverage_of <- function(series, phi, block, replicates, p = 3, seed = 1,
                        weights = NULL, type = "percentile") {
  sigma <- 0.5 + diag(0.5, p)
  beta <- seq(0.6, 0.2, length.out = p)
  truth <- population_split(sigma, beta, 1)
  width <- 250
  if (is.null(weights)) weights <- rep(1, width)
  set.seed(seed)
  hits <- replicate(series, {
    d <- gaussian_rows(width, sigma, beta, phi)
    b <- glide_shap_boot(d$x, d$y, width, weights, replicates = replicates,
                         block = block, type = type, keep = FALSE)
    c(b$lower[width, ] <= truth & truth <= b$upper[width, ],
      b$upper[width, ] - b$lower[width, ])
  })
  structure(mean(hits[seq_len(p), ]), width = mean(hits[p + seq_len(p), ]))
}

# Share of the 90 % intervals of contribution_change() between the windows
# ending at rows 250 and 500 (every player's and R-squared's) that cover the
# change of the population split, over series whose coefficients are
# `before` up to row 250 and `after` from row 251 on; the mean share of
# replicates with a positive change as the attribute "positive".
change_coverage_of <- function(series, phi, block, replicates, before,
                               after, seed = 1) {
  p <- length(before)
  sigma <- 0.5 + diag(0.5, p)
  truth_of <- function(beta) {
    split <- population_split(sigma, beta, 1)
    c(split, sum(split))
  }
  truth <- truth_of(after) - truth_of(before)
  set.seed(seed)
  hits <- replicate(series, {
    first <- gaussian_rows(250, sigma, before, phi)
    second <- gaussian_rows(250, sigma, after, phi)
    # the halves drawn apart: the windows compared do not overlap
    x <- rbind(first$x, second$x)
    y <- c(first$y, second$y)
    b <- glide_shap_boot(x, y, 250, replicates = replicates, block = block,
                         keep = c(250, 500))
    ch <- contribution_change(b, 250, 500)
    c(ch$lower[1, ] <= truth & truth <= ch$upper[1, ], ch$positive[1, ])
  })
  structure(mean(hits[seq_len(p + 1), ]),
            positive = mean(hits[p + 1 + seq_len(p + 1), ]))
}

# Mean (relative to the true variance) and degrees of freedom of the block
# multiplier variance of a weighted mean of independent rows, from dense
# matrices: rows s and t share a multiplier with probability max(0, 1 - |s -
# t| / block), the influence is centred at its weighted mean.
block_variance_oracle <- function(w, block) {
  n <- length(w)
  share <- pmax(0, 1 - abs(outer(seq_len(n), seq_len(n), "-")) / block)
  K <- outer(w, w) * share
  centre <- diag(n) - outer(rep(1, n), w) / sum(w)
  M <- t(centre) %*% K %*% centre
  c(mean = sum(diag(M)) / sum(w^2), df = sum(diag(M))^2 / sum(M^2))
}
