# Window fits do not depend on the units of the regressors, and genuinely
# singular windows are still refused.

units_fixture <- function(n = 120, p = 5) {
  set.seed(20261216)
  x <- matrix(rnorm(n * p), n, p)
  y <- drop(x %*% seq(1, by = -0.3, length.out = p)) + rnorm(n)
  x[c(7, 40), 2] <- NA
  y[65] <- NaN
  list(x = x, y = y)
}

test_that("rescaling a regressor leaves R-squared and the fitted windows unchanged", {
  h <- harness()
  d <- units_fixture()
  width <- 25
  cases <- expand.grid(p = 2:5, intercept = c(TRUE, FALSE), online = c(TRUE, FALSE),
                       weights = c("equal", "decay"), factor = c(1e-8, 1e8),
                       stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    x <- d$x[, seq_len(cs$p), drop = FALSE]
    weights <- if (cs$weights == "equal") rep(1, width) else 0.95^((width - 1):0)
    base <- h$h_glide_lm_z(x, d$y, width, weights, cs$intercept, width, TRUE, FALSE, cs$online)
    for (j in seq_len(cs$p)) {
      scaled_x <- x
      scaled_x[, j] <- scaled_x[, j] * cs$factor
      scaled <- h$h_glide_lm_z(scaled_x, d$y, width, weights, cs$intercept, width,
                               TRUE, FALSE, cs$online)
      label <- paste(c(names(cs), "column"), c(cs, j), sep = "=", collapse = ", ")
      expect_identical(is.na(scaled$r.squared), is.na(base$r.squared), label = label)
      expect_gt(sum(!is.na(base$r.squared)), 0)
      expect_equal(scaled$r.squared, base$r.squared, tolerance = 1e-9, label = label)
      # the coefficient and standard error of column j carry its new units
      unit <- rep(1, ncol(base$coefficients))
      unit[j + cs$intercept] <- 1 / cs$factor
      expect_equal(sweep(scaled$coefficients, 2, unit, "/"), base$coefficients,
                   tolerance = 1e-9, label = label)
      expect_equal(sweep(scaled$std.error, 2, unit, "/"), base$std.error,
                   tolerance = 1e-9, label = label)
    }
  }
})

test_that("a daily return beside a raw traded volume is fitted as lm fits it", {
  h <- harness()
  set.seed(7)
  n <- 60
  ret <- rnorm(n, sd = 1e-4)
  volume <- rnorm(n, mean = 5e4, sd = 1e4)
  y <- 3e3 * ret + 1e-4 * volume + rnorm(n)
  fit <- h$h_glide_lm_z(cbind(ret, volume), y, n, rep(1, n), TRUE, n, TRUE, FALSE, FALSE)
  expect_false(is.na(fit$r.squared[n]))
  ref <- lm(y ~ ret + volume)
  expect_equal(fit$r.squared[n], summary(ref)$r.squared, tolerance = 1e-9)
  expect_equal(fit$coefficients[n, ], unname(coef(ref)), tolerance = 1e-9)
  expect_equal(fit$std.error[n, ], unname(coef(summary(ref))[, 2]), tolerance = 1e-9)
})

test_that("singular windows give whole NA rows, whatever the scale of the columns", {
  h <- harness()
  set.seed(3)
  n <- 150
  width <- 20
  x1 <- rnorm(n)
  x2 <- rnorm(n)
  y <- x1 - x2 + rnorm(n)
  span <- 61:100 # rows where a column is degenerate
  inside <- seq(min(span) + width - 1, max(span)) # windows wholly inside it
  with_constant <- function(value) {
    xc <- x1
    xc[span] <- value
    xc
  }
  cases <- list(
    list(name = "identical columns", x = cbind(x1, x1, x2), rows = width:n, intercept = c(TRUE, FALSE)),
    list(name = "3 times a column", x = cbind(x1, 3 * x1, x2), rows = width:n, intercept = c(TRUE, FALSE)),
    list(name = "0.1 times a column", x = cbind(x1, x2, 0.1 * x2), rows = width:n, intercept = c(TRUE, FALSE)),
    list(name = "7e8 times a column", x = cbind(7e8 * x1, x1, x2), rows = width:n, intercept = c(TRUE, FALSE)),
    list(name = "constant in the window", x = cbind(with_constant(0.1), x2), rows = inside, intercept = TRUE),
    list(name = "large constant in the window", x = cbind(with_constant(123456.789), x2), rows = inside, intercept = TRUE),
    list(name = "zero in the window", x = cbind(with_constant(0), x2), rows = inside, intercept = c(TRUE, FALSE))
  )
  for (cs in cases) {
    for (intercept in cs$intercept) {
      for (online in c(TRUE, FALSE)) {
        fit <- h$h_glide_lm_z(cs$x, y, width, rep(1, width), intercept, width, TRUE, FALSE, online)
        label <- sprintf("%s, intercept %s, online %s", cs$name, intercept, online)
        expected_na <- seq_len(n) < width | seq_len(n) %in% cs$rows
        expect_identical(is.na(drop(fit$r.squared)), expected_na, label = label)
        expect_true(all(is.na(fit$coefficients[cs$rows, ])), label = label)
        expect_true(all(is.na(fit$std.error[cs$rows, ])), label = label)
      }
    }
  }
})
