# Fits and splits do not depend on the units of the columns, and genuinely
# singular windows are still refused.

units_fixture <- function(n = 120, p = 5) {
  set.seed(20261216)
  x <- matrix(rnorm(n * p), n, p)
  y <- drop(x %*% seq(1, by = -0.3, length.out = p)) + rnorm(n)
  x[c(7, 40), 2] <- NA
  y[65] <- NaN
  list(x = x, y = y)
}

test_that("rescaling a column leaves the split and R-squared unchanged, and the coefficients in its units", {
  d <- units_fixture()
  width <- 25
  cases <- expand.grid(p = c(2, 5), intercept = c(TRUE, FALSE),
                       online = c(TRUE, FALSE), weights = c("equal", "decay"),
                       factor = c(1e-8, 1e8), stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    x <- d$x[, seq_len(cs$p), drop = FALSE]
    weights <- if (cs$weights == "equal") rep(1, width) else 0.95^((width - 1):0)
    run <- function(x, y) {
      list(shap = glide_shap(x, y, width, weights, intercept = cs$intercept,
                             online = cs$online),
           lm = glide_lm(x, y, width, weights, intercept = cs$intercept,
                         online = cs$online))
    }
    base <- run(x, d$y)
    expect_gt(sum(!is.na(base$shap)), 0)
    # the response in other units changes neither split nor R-squared
    label <- paste(names(cs), cs, sep = "=", collapse = ", ")
    scaled <- run(x, d$y * cs$factor)
    expect_equal(scaled$shap, base$shap, tolerance = 1e-9, label = label)
    expect_equal(scaled$lm$coefficients / cs$factor, base$lm$coefficients,
                 tolerance = 1e-9, label = label)
    for (j in seq_len(cs$p)) {
      scaled_x <- x
      scaled_x[, j] <- scaled_x[, j] * cs$factor
      scaled <- run(scaled_x, d$y)
      label <- paste(label, "column", j)
      expect_identical(is.na(scaled$shap), is.na(base$shap), label = label)
      expect_equal(scaled$shap, base$shap, tolerance = 1e-9, label = label)
      expect_equal(scaled$lm$r.squared, base$lm$r.squared, tolerance = 1e-9,
                   label = label)
      # the coefficient and standard error of column j carry its new units
      unit <- rep(1, ncol(base$lm$coefficients))
      unit[j + cs$intercept] <- 1 / cs$factor
      expect_equal(sweep(scaled$lm$coefficients, 2, unit, "/"),
                   base$lm$coefficients, tolerance = 1e-9, label = label)
      expect_equal(sweep(scaled$lm$std.error, 2, unit, "/"),
                   base$lm$std.error, tolerance = 1e-9, label = label)
    }
  }
})

test_that("a daily return beside a raw traded volume is fitted as lm fits it", {
  set.seed(7)
  n <- 60
  ret <- rnorm(n, sd = 1e-4)
  volume <- rnorm(n, mean = 5e4, sd = 1e4)
  y <- 3e3 * ret + 1e-4 * volume + rnorm(n)
  x <- cbind(ret, volume)
  fit <- glide_lm(x, y, n, online = FALSE)
  ref <- lm(y ~ ret + volume)
  expect_equal(fit$r.squared[n], summary(ref)$r.squared, tolerance = 1e-9)
  expect_equal(unname(fit$coefficients[n, ]), unname(coef(ref)), tolerance = 1e-9)
  expect_equal(unname(fit$std.error[n, ]), unname(coef(summary(ref))[, 2]),
               tolerance = 1e-9)
  split <- glide_shap(x, y, n)
  expect_equal(sum(split[n, ]), summary(ref)$r.squared, tolerance = 1e-9)
  expect_equal(split[[n, "ret"]],
               (summary(lm(y ~ ret))$r.squared + summary(ref)$r.squared -
                  summary(lm(y ~ volume))$r.squared) / 2, tolerance = 1e-9)
})

test_that("singular windows give whole NA rows, whatever the scale of the columns", {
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
        label <- sprintf("%s, intercept %s, online %s", cs$name, intercept, online)
        expected_na <- seq_len(n) < width | seq_len(n) %in% cs$rows
        fit <- suppressWarnings(glide_lm(cs$x, y, width, intercept = intercept,
                                         online = online, singular = "na"))
        expect_identical(is.na(drop(fit$r.squared)), expected_na, label = label)
        expect_true(all(is.na(fit$coefficients[cs$rows, ])), label = label)
        expect_true(all(is.na(fit$std.error[cs$rows, ])), label = label)
        split <- suppressWarnings(glide_shap(cs$x, y, width,
                                             intercept = intercept,
                                             online = online,
                                             singular = "na"))
        expect_identical(unname(rowSums(is.na(split)) > 0), expected_na,
                         label = label)
        expect_true(all(is.na(split[cs$rows, ])), label = label)
      }
    }
  }
})
