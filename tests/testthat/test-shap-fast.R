# glide_shap (all subsets from each window's statistics) gives the numbers of one full windowed regression per subset on the same rows, NA in the same places, over options, weights, missing values and awkward columns.

# The compiled routine itself, without the R-level checks (which refuse
# negative weights and warn when every window is NA).
fast_shap <- function(x, y, width, weights = rep(1, width), intercept = TRUE,
                      min_obs = width, mark_na = FALSE, online = TRUE) {
  .Call(tidewise:::`_tidewise_glide_shap`, x, y, width, weights, intercept,
        min_obs, TRUE, mark_na, online)
}

# The per-subset path, as the test harness builds it from the same sources.
# It opens two parallel sections per subset, which one thread runs without
# the cost of starting a team each time.
reference_shap <- function(x, y, width, weights = rep(1, width),
                           intercept = TRUE, min_obs = width,
                           mark_na = FALSE, online = TRUE) {
  h <- harness()
  with_parallel_env(c(RCPP_PARALLEL_NUM_THREADS = "1"),
    h$h_glide_shap_reference(x, y, width, weights, intercept, min_obs, TRUE,
                             mark_na, online))
}

# Regressors with a signal in every column and a response, then the layout
# asked for: missing values in the response, in one or in every regressor;
# duplicated, proportional or window-constant columns; extreme units; a
# response matrix whose columns miss different rows.
fast_fixture <- function(p, n = 40, layout = "complete", seed = 500 + p) {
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

fast_weights <- function(kind, width) {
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

expect_same_as_reference <- function(got, want, label, tol = 1e-10) {
  if (!is.list(want)) {
    got <- list(got)
    want <- list(want)
  }
  expect_identical(names(got), names(want), label = label)
  for (z in seq_along(want)) {
    expect_identical(attributes(got[[z]]), attributes(want[[z]]), label = label)
    expect_identical(is.na(got[[z]]), is.na(want[[z]]), label = label)
    diff <- if (all(is.na(want[[z]]))) 0 else
      max(abs(got[[z]] - want[[z]]), na.rm = TRUE)
    expect_lt(diff, tol, label = label)
  }
}

test_that("the fast path matches one regression per subset", {
  options_grid <- expand.grid(
    intercept = c(TRUE, FALSE), online = c(TRUE, FALSE),
    weights = c("equal", "exponential", "arbitrary", "long"),
    stringsAsFactors = FALSE
  )
  options_grid$p <- rep(c(1, 2, 3, 5), length.out = nrow(options_grid))
  options_grid$layout <- rep(c("na_one", "na_response", "complete", "na_all"),
                             length.out = nrow(options_grid))
  options_grid$min_obs <- 6
  options_grid$mark_na <- FALSE
  options_grid$width <- 8

  by_layout <- data.frame(
    p = c(3, 3, 3, 3, 3, 3, 3, 2, 3, 3, 5, 3, 4),
    layout = c("nan_response", "identical", "proportional", "window_constant",
               "scaled", "response_matrix", "na_all", "scaled", "na_one",
               "response_matrix", "na_one", "complete", "na_response"),
    intercept = c(TRUE, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE, FALSE, TRUE,
                  FALSE, TRUE, TRUE, FALSE),
    online = c(TRUE, FALSE, TRUE, TRUE, FALSE, TRUE, TRUE, TRUE, TRUE, FALSE,
               FALSE, TRUE, TRUE),
    weights = c("equal", "exponential", "equal", "equal", "arbitrary",
                "exponential", "long", "equal", "equal", "arbitrary",
                "exponential", "equal", "exponential"),
    # min_obs below the coefficients; mark_na; width 1; width above the rows
    min_obs = c(8, 8, 8, 8, 8, 7, 3, 8, 8, 8, 2, 1, 30),
    mark_na = c(FALSE, FALSE, FALSE, FALSE, FALSE, TRUE, TRUE, FALSE, TRUE,
                FALSE, FALSE, FALSE, FALSE),
    width = c(8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 1, 50),
    stringsAsFactors = FALSE
  )
  cases <- rbind(options_grid, by_layout[names(options_grid)])

  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    label <- paste(names(cs), unlist(cs), sep = "=", collapse = ", ")
    fx <- fast_fixture(cs$p, layout = cs$layout)
    w <- fast_weights(cs$weights, cs$width)
    args <- list(fx$x, fx$y, cs$width, w, cs$intercept, cs$min_obs,
                 mark_na = cs$mark_na, online = cs$online)
    got <- suppressWarnings(do.call(fast_shap, args))
    want <- suppressWarnings(do.call(reference_shap, args))
    expect_same_as_reference(got, want, label)
  }
})

test_that("the fast path matches for many regressors", {
  for (p in c(8, 12)) {
    fx <- fast_fixture(p, n = 30, layout = "na_one")
    for (online in c(TRUE, FALSE)) {
      label <- paste0("p=", p, ", online=", online)
      w <- fast_weights("exponential", 20)
      got <- fast_shap(fx$x, fx$y, 20, w, min_obs = 16, online = online)
      want <- reference_shap(fx$x, fx$y, 20, w, min_obs = 16, online = online)
      expect_gt(sum(!is.na(want)), 0)
      expect_same_as_reference(got, want, label)
    }
  }
  fx <- fast_fixture(16, n = 22, layout = "complete")
  got <- fast_shap(fx$x, fx$y, 20, min_obs = 18)
  want <- reference_shap(fx$x, fx$y, 20, min_obs = 18)
  expect_gt(sum(!is.na(want)), 0)
  expect_same_as_reference(got, want, "p=16")
})

test_that("zero rows and a window near the solvability limit agree too", {
  empty <- matrix(numeric(0), 0, 3)
  expect_same_as_reference(fast_shap(empty, numeric(0), 4),
                           reference_shap(empty, numeric(0), 4), "zero rows")
  expect_same_as_reference(fast_shap(empty, matrix(numeric(0), 0, 2), 4),
                           reference_shap(empty, matrix(numeric(0), 0, 2), 4),
                           "zero rows, two responses")

  # a third column that is nearly the sum of the first two: every window's
  # full system sits close to the limit, where each subset is judged alone.
  # The NA agree exactly; the values only as far as normal equations this
  # badly conditioned (condition around noise^-2) determine them, on either
  # path.
  set.seed(9)
  n <- 40
  x <- matrix(rnorm(n * 3), n, 3)
  y <- drop(x %*% c(1, -1, 0.5)) + rnorm(n)
  for (noise in c(1e-6, 1e-7, 3e-8, 1e-8)) {
    x[, 3] <- x[, 1] + x[, 2] + noise * rnorm(n)
    label <- paste("noise", noise)
    expect_same_as_reference(fast_shap(x, y, 10), reference_shap(x, y, 10),
                             label, tol = 10 * noise^-2 * .Machine$double.eps)
  }
  # negative weights leave the cross-products indefinite: every subset is
  # judged alone
  w <- c(1, -0.5, 1, 1, 0.7, 1, 1, 1, 1, 1)
  x[, 3] <- rnorm(n)
  expect_same_as_reference(suppressWarnings(fast_shap(x, y, 10, w)),
                           suppressWarnings(reference_shap(x, y, 10, w)),
                           "negative weights")
})

test_that("contributions add up to the full model's R-squared", {
  for (p in c(3, 6, 10)) {
    fx <- fast_fixture(p, n = 60, layout = "na_one")
    got <- fast_shap(fx$x, fx$y, 25, min_obs = 20)
    full <- harness()$h_glide_lm_z(fx$x, shap_common_response(fx$x, fx$y),
                                    25, rep(1, 25), TRUE, 20, TRUE, FALSE,
                                    TRUE)$r.squared[, 1]
    fitted <- !is.na(full)
    expect_gt(sum(fitted), 10)
    expect_lt(max(abs(rowSums(got)[fitted] - full[fitted])), 1e-12)
  }
})
