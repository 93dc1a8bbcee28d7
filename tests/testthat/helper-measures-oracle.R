# The measures of glide_importance() straight from their definitions, window
# by window in plain R: lm.wfit refits for the R-squared of every model a
# measure compares (lmg as brute-force Shapley sums over them, last, first),
# weighted moments and an eigen-decomposition of the correlation matrix for
# the standardized ones. Windows are taken as helper-oracle.R takes them.

measure_types <- c("lmg", "last", "first", "betasq", "pratt", "genizi", "car")

# R-squared of the weighted regression of y on the columns of x (a constant
# added with an intercept); 0 for no columns. Centred on the weighted mean
# with an intercept, about zero without, as the package's R-squared is.
oracle_r_squared <- function(x, y, w, intercept) {
  design <- if (intercept) cbind(1, x) else x
  centre <- if (intercept) sum(w * y) / sum(w) else 0
  total <- sum(w * (y - centre)^2)
  if (ncol(x) == 0) return(0)
  fit <- stats::lm.wfit(design, y, w)
  1 - sum(w * fit$residuals^2) / total
}

# One window's measures for the players (a list of column indices of x),
# each model holding the columns `always` as well: a list by type of one
# value per player. lm.wfit gives a model with dependent columns the
# R-squared of their span, as singular = "drop" takes it; the standardized
# measures of such a window (`dependent`) are NA.
oracle_window_measures <- function(x, y, w, intercept, types, players,
                                   always = integer(0), dependent = FALSE) {
  r2 <- function(k) {
    cols <- c(always, unlist(players[k]))
    oracle_r_squared(x[, cols, drop = FALSE], y, w, intercept)
  }
  P <- length(players)
  everyone <- seq_len(P)
  full <- r2(everyone)
  base <- r2(integer(0))
  out <- list()
  if ("lmg" %in% types) {
    out$lmg <- vapply(everyone, function(j) {
      others <- setdiff(everyone, j)
      total <- 0
      for (mask in seq_len(2^(P - 1)) - 1) {
        s <- others[bitwAnd(mask, 2^(seq_along(others) - 1)) > 0]
        k <- length(s)
        total <- total + factorial(k) * factorial(P - 1 - k) / factorial(P) *
          (r2(c(s, j)) - r2(s))
      }
      total
    }, 0)
  }
  if ("last" %in% types) {
    out$last <- vapply(everyone, function(j) full - r2(setdiff(everyone, j)), 0)
  }
  if ("first" %in% types) {
    out$first <- vapply(everyone, function(j) r2(j) - base, 0)
  }
  standardized <- intersect(c("betasq", "pratt", "genizi", "car"), types)
  if (dependent) {
    for (t in standardized) out[[t]] <- rep(NA_real_, P)
  } else if (length(standardized) > 0) {
    mean_of <- function(v) if (intercept) sum(w * v) / sum(w) else 0
    xc <- sweep(x, 2, apply(x, 2, mean_of))
    yc <- y - mean_of(y)
    sx <- sqrt(colSums(w * xc^2))
    sy <- sqrt(sum(w * yc^2))
    b <- stats::lm.wfit(if (intercept) cbind(1, x) else x, y, w)$coefficients
    if (intercept) b <- b[-1]
    beta <- unname(b) * sx / sy
    R <- crossprod(xc * sqrt(w)) / outer(sx, sx)
    r <- colSums(w * xc * yc) / (sx * sy)
    e <- eigen(R, symmetric = TRUE)
    root <- e$vectors %*% diag(sqrt(e$values), ncol(x)) %*% t(e$vectors)
    omega <- drop(solve(root, r))
    out$betasq <- beta^2
    out$pratt <- beta * r
    out$car <- omega^2
    out$genizi <- drop(root^2 %*% omega^2)
  }
  list(values = out[types], r.squared = full, always = base)
}

# Every window's measures: per type an n x P matrix, with the full model's
# R-squared and the controls' own. A window with too few complete rows, a
# constant response or, with mark_na, an incomplete newest row is NA
# throughout; so is one whose regressors are rank deficient
# (oracle_fit_one() of helper-oracle.R) with singular = "na", while with
# "drop" it takes its measures from the spans. `row_weights` multiply the
# window weights of their rows.
oracle_importance <- function(x, y, width, weights = rep(1, width),
                              intercept = TRUE, min_obs = width,
                              mark_na = FALSE, types = measure_types,
                              players = as.list(seq_len(ncol(x))),
                              always = integer(0), singular = "drop",
                              row_weights = rep(1, nrow(x))) {
  x <- unname(as.matrix(x))
  y <- as.numeric(y)
  n <- nrow(x)
  complete <- !is.na(y) & rowSums(is.na(x)) == 0
  values <- lapply(types, function(t) matrix(NA_real_, n, length(players)))
  names(values) <- types
  r_squared <- rep(NA_real_, n)
  always_r_squared <- rep(NA_real_, n)
  for (i in seq_len(n)) {
    if (mark_na && !complete[i]) next
    window <- window_sample(i, width, weights, complete)
    rows <- window$rows
    if (length(rows) < max(min_obs, ncol(x) + intercept)) next
    w <- window$w * row_weights[rows]
    centre <- if (intercept) sum(w * y[rows]) / sum(w) else 0
    varies <- sum(w * (y[rows] - centre)^2) >
      64 * .Machine$double.eps * sum(w * y[rows]^2)
    if (!varies) next
    dependent <- is.null(oracle_fit_one(x[rows, , drop = FALSE], y[rows], w,
                                        intercept))
    if (dependent && singular == "na") next
    one <- oracle_window_measures(x[rows, , drop = FALSE], y[rows], w,
                                  intercept, types, players, always,
                                  dependent)
    for (t in types) values[[t]][i, ] <- one$values[[t]]
    r_squared[i] <- one$r.squared
    always_r_squared[i] <- one$always
  }
  list(values = values, r.squared = r_squared, always = always_r_squared)
}

# A measure's values against the oracle's: the same NA windows, the values
# within `tolerance`.
expect_measure <- function(got, want, tolerance = 1e-10, label = NULL) {
  plain <- function(v) unname(matrix(as.double(unclass(v)), NROW(v)))
  got <- plain(got)
  want <- plain(want)
  testthat::expect_identical(is.na(got), is.na(want), label = label)
  diff <- if (all(is.na(want))) 0 else max(abs(got - want), na.rm = TRUE)
  testthat::expect_lt(diff, tolerance, label = label)
}

# A result of glide_importance(type = "lmg") without what it adds to
# glide_shap()'s: its class and type.
as_plain_split <- function(result) {
  class(result) <- setdiff(class(result), "glide_importance")
  attr(result, "type") <- NULL
  result
}

# Regressors with a common factor and a response, n rows: NA and NaN in the
# response and in single regressors, an exact linear combination of columns
# 1 and 2 in column 4 over rows 60 to 85 (so some windows are collinear)
# and a response that is constant over rows 120 to 140.
measures_fixture <- function(n = 160, p = 4, seed = 31) {
  set.seed(seed)
  common <- rnorm(n)
  x <- 0.7 * common + matrix(rnorm(n * p), n, p)
  y <- drop(x %*% seq(1, 0.2, length.out = p)) + rnorm(n)
  x[60:85, 4] <- x[60:85, 1] - 2 * x[60:85, 2]
  y[120:140] <- 0.5
  y[c(7, 33)] <- NA
  y[50] <- NaN
  x[c(12, 95), 1] <- NA
  x[101, 3] <- NaN
  colnames(x) <- paste0("x", seq_len(p))
  list(x = x, y = y)
}
