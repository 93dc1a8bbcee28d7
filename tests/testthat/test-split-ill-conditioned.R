# Windows whose regressors are nearly collinear are computed to 8 digits or are NA as ill-conditioned: never silently a few digits.

ill_n <- 100
ill_width <- 30

# x2 = x1 + 10^-k z exactly (x1 and the difference on binary grids, so that
# x2 - x1 is the difference to the bit), a third regressor, and a response
# that depends on z, so that the nearly collinear pair matters.
ill_fixture <- function(k) {
  set.seed(20261218 + k)
  x1 <- round(rnorm(ill_n) * 2^20) / 2^20
  z <- rnorm(ill_n)
  d <- round(10^-k * z * 2^48) / 2^48
  x2 <- x1 + d
  stopifnot(identical(x2 - x1, d))
  x3 <- rnorm(ill_n)
  list(x = cbind(x1 = x1, x2 = x2, x3 = x3), d = d,
       y = x1 + 0.5 * x3 + z + rnorm(ill_n))
}

# The window's fit on the well-conditioned columns x1, d = x2 - x1, x3: the
# same column space, so the same R-squared, with the coefficients and their
# covariance carried back to x1, x2, x3 (b1 = a1 - a2, b2 = a2).
ill_reference_fit <- function(d, rows, columns = 1:3) {
  X <- d$x[rows, columns, drop = FALSE]
  if (all(1:2 %in% columns)) X[, match(2, columns)] <- d$d[rows]
  design <- cbind(1, X)
  fit <- lm.wfit(design, d$y[rows], rep(1, length(rows)))
  y <- d$y[rows]
  r_squared <- 1 - sum(fit$residuals^2) / sum((y - mean(y))^2)
  k <- ncol(design)
  back <- diag(k)
  if (all(1:2 %in% columns)) back[1 + match(1, columns), 1 + match(2, columns)] <- -1
  covariance <- chol2inv(fit$qr$qr[seq_len(k), seq_len(k)]) *
    sum(fit$residuals^2) / (length(rows) - k)
  list(coefficients = drop(back %*% fit$coefficients),
       std.error = sqrt(diag(back %*% covariance %*% t(back))),
       r.squared = r_squared)
}

ill_reference_split <- function(d, rows) {
  subsets <- lapply(1:7, function(k) which(bitwAnd(k, c(1, 2, 4)) > 0))
  rsq <- c(0, vapply(subsets, function(s) ill_reference_fit(d, rows, s)$r.squared, 0))
  shap_oracle_shapley(matrix(rsq, 1))
}

test_that("nearly collinear windows are accurate to 8 digits or NA as ill-conditioned", {
  cases <- expand.grid(k = 4:8, online = c(TRUE, FALSE))
  for (r in seq_len(nrow(cases))) {
    k <- cases$k[r]
    online <- cases$online[r]
    label <- sprintf("x2 = x1 + 1e-%d z, online %s", k, online)
    d <- ill_fixture(k)
    shap <- suppressWarnings(glide_shap(d$x, d$y, ill_width, online = online,
                                        singular = "na"))
    fit <- suppressWarnings(glide_lm(d$x, d$y, ill_width, online = online,
                                     singular = "na"))
    dominance <- suppressWarnings(glide_dominance(d$x, d$y, ill_width,
                                                  online = online,
                                                  singular = "na"))
    na <- is.na(shap[, 1])
    for (i in which(!na)) {
      rows <- (i - ill_width + 1):i
      want <- ill_reference_fit(d, rows)
      size <- max(abs(want$coefficients))
      expect_lt(max(abs(fit$coefficients[i, ] - want$coefficients)) / size,
                1e-8, label = paste(label, "coefficients, window", i))
      expect_lt(max(abs(fit$std.error[i, ] / want$std.error - 1)), 1e-8,
                label = paste(label, "standard errors, window", i))
      expect_lt(abs(fit$r.squared[i] - want$r.squared), 1e-8,
                label = paste(label, "R-squared, window", i))
      split <- ill_reference_split(d, rows)
      expect_lt(max(abs(shap[i, ] - split)), 1e-8,
                label = paste(label, "split, window", i))
      expect_lt(max(abs(dominance$general[i, ] - split)), 1e-8,
                label = paste(label, "dominance, window", i))
    }
    # the rest NA, every one with its reason; below 1e-7 the columns are
    # dependent to the rule that refuses exact multiples (lm.wfit's own
    # tolerance pivots x2 out there too)
    counts <- attr(shap, "na.windows")
    expect_identical(sum(na), sum(counts), label = label)
    expect_identical(sum(counts[c("singular", "ill.conditioned")]),
                     sum(na[ill_width:ill_n]), label = label)
    if (k <= 6) expect_false(any(na[ill_width:ill_n]), label = label)
    expect_identical(is.na(fit$r.squared[, 1]), na, label = label)
  }
})

test_that("measures that cannot be computed from the window's rows are NA as ill-conditioned, and said so", {
  d <- ill_fixture(5)
  expect_warning(
    got <- glide_importance(d$x, d$y, ill_width, type = c("last", "car")),
    paste("the result is NA in every window: in every window the regressors",
          "are so nearly collinear that the values would not be accurate to",
          "8 digits (ill-conditioned)"), fixed = TRUE)
  counts <- attr(got, "na.windows")
  expect_identical(counts[["ill.conditioned"]], as.integer(ill_n - ill_width + 1))
  expect_identical(counts[["singular"]], 0L)
  expect_false(any(is.nan(unclass(got$last))))
  # beside windows that can be computed, a count: the windows wholly in
  # rows 61 to 100
  x <- d$x
  x[1:60, 2] <- rnorm(60)
  expect_warning(
    got <- glide_importance(x, d$y, ill_width, type = "last"),
    paste("11 of 71 windows with enough complete rows are NA because they",
          "are ill-conditioned: the regressors are so nearly collinear in",
          "them that the values would not be accurate to 8 digits"),
    fixed = TRUE)
  expect_identical(attr(got, "na.windows")[["ill.conditioned"]], 11L)
})
