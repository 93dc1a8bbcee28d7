# Weights per row (`row_weights`): each window is the weighted regression on
# its complete rows with weights row weight x window weight, as lm.wfit
# gives it, in every function and whatever the window weights; and `weights`
# of one value per row, which the windows read by position, are named as
# such in a warning.

# The Shapley split of every window from lm.wfit on its complete rows, with
# each row weighed by its row weight times its window weight.
row_weight_oracle <- function(x, y, width, weights, row_weights,
                              intercept = TRUE, min_obs = width) {
  p <- ncol(x)
  complete <- stats::complete.cases(x, y)
  table <- matrix(NA_real_, nrow(x), 2^p)
  for (i in seq_len(nrow(x))) {
    window <- window_sample(i, width, weights, complete)
    if (length(window$rows) < max(min_obs, p + intercept)) next
    w <- window$w * row_weights[window$rows]
    table[i, ] <- vapply(0:(2^p - 1), function(k) {
      cols <- which(bitwAnd(k, 2^(seq_len(p) - 1)) > 0)
      if (length(cols) == 0) return(0)
      fit <- oracle_fit_one(x[window$rows, cols, drop = FALSE],
                            y[window$rows], w, intercept)
      if (is.null(fit)) NA_real_ else fit$r.squared
    }, 0)
  }
  shap_oracle_shapley(table)
}

row_weight_fixture <- function(n = 60, p = 3, seed = 7) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", 1:p)))
  y <- drop(x %*% seq(1, 0.3, length.out = p)) + rnorm(n)
  x[c(9, min(33, n)), 2] <- NA
  y[20] <- NA
  # volume-like weights, some rows weighing nothing
  list(x = x, y = y, rw = c(rexp(n - 3), 0, 0, 2.5)[sample(n)])
}

row_weight_cases <- data.frame(
  weights = c("equal", "exponential", "arbitrary", "equal"),
  intercept = c(TRUE, TRUE, TRUE, FALSE),
  min_obs = c(15L, 12L, 15L, 10L),
  stringsAsFactors = FALSE
)

case_window_weights <- function(kind, width) {
  switch(kind, equal = rep(1, width), exponential = 0.9^((width - 1):0),
         arbitrary = c(3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9,
                       3, 2, 3, 8, 4)[seq_len(width)])
}

test_that("each window is lm.wfit with row weights times window weights", {
  fx <- row_weight_fixture()
  width <- 20
  for (r in seq_len(nrow(row_weight_cases))) {
    cs <- row_weight_cases[r, ]
    w <- case_window_weights(cs$weights, width)
    label <- paste(cs$weights, "weights, intercept", cs$intercept)
    want <- row_weight_oracle(fx$x, fx$y, width, w, fx$rw, cs$intercept,
                              cs$min_obs)
    got <- glide_shap(fx$x, fx$y, width, weights = w,
                      intercept = cs$intercept, min_obs = cs$min_obs,
                      row_weights = fx$rw)
    shap_oracle_expect_close(unclass(unrecorded(got)), want, 1e-10,
                             label = label)
    per_window <- glide_shap(fx$x, fx$y, width, weights = w,
                             intercept = cs$intercept, min_obs = cs$min_obs,
                             row_weights = fx$rw, online = FALSE)
    expect_equal(unrecorded(got), unrecorded(per_window), tolerance = 1e-10,
                 label = label)
  }
})

test_that("every function weighs the rows alike", {
  fx <- row_weight_fixture(n = 80)
  width <- 25
  split <- glide_shap(fx$x, fx$y, width, min_obs = 18, row_weights = fx$rw)
  d <- glide_dominance(fx$x, fx$y, width, min_obs = 18, row_weights = fx$rw)
  expect_identical(d$general, split)
  set.seed(3)
  b <- glide_shap_boot(fx$x, fx$y, width, min_obs = 18, row_weights = fx$rw,
                       replicates = 20)
  expect_identical(b$estimate, split)
  # a replicate weighs each row by its multiplier times its row weight: a
  # row of weight zero gives the replicates nothing to move
  expect_true(all(b$std.error >= 0, na.rm = TRUE))
  sampled <- glide_shap(fx$x, fx$y, width, min_obs = 18, row_weights = fx$rw,
                        method = "sample", tolerance = 1e-3)
  fitted <- !is.na(split[, 1])
  expect_lt(max(abs(unclass(sampled) - unclass(split))[fitted, ] /
                  pmax(attr(sampled, "std.error")[fitted, ], 1e-12)), 6)
  # two players, g = {x1, x2} and x3: g's value is the mean of what it adds
  # first and last, every coalition on the rows complete in all columns
  grouped <- glide_shap(fx$x, fx$y, width, min_obs = 18, row_weights = fx$rw,
                        groups = list(g = c("x1", "x2")))
  common_y <- ifelse(stats::complete.cases(fx$x), fx$y, NA)
  r2 <- function(cols) {
    rowSums(unclass(glide_shap(fx$x[, cols, drop = FALSE], common_y, width,
                               min_obs = 18, row_weights = fx$rw)))
  }
  expect_equal(unclass(grouped)[, "g"],
               (r2(1:3) + r2(1:2) - r2(3)) / 2, tolerance = 1e-12)
  skip_if_not_installed("future.apply")
  old_plan <- future::plan(future::sequential)
  on.exit(future::plan(old_plan), add = TRUE)
  spread <- glide_shap_future(fx$x, fx$y, width, min_obs = 18,
                              row_weights = fx$rw, blocks = 3)
  expect_equal(spread, split, tolerance = 1e-12)
})

test_that("row weights of one change nothing but the record", {
  fx <- row_weight_fixture()
  plain <- glide_shap(fx$x, fx$y, 20, min_obs = 15)
  ones <- glide_shap(fx$x, fx$y, 20, min_obs = 15,
                     row_weights = rep(1, nrow(fx$x)))
  expect_equal(unrecorded(ones), unrecorded(plain), tolerance = 1e-13)
  expect_identical(attr(ones, "weights"),
                   "equal, times per-row weights from 1 to 1")
  expect_identical(attr(ones, "na.windows"), attr(plain, "na.windows"))
})

test_that("row weights are checked", {
  fx <- row_weight_fixture(n = 30)
  call <- function(rw) {
    tryCatch(glide_shap(fx$x, fx$y, 10, row_weights = rw),
             error = conditionMessage)
  }
  expect_identical(call("a"), "'row_weights' must be a numeric vector, not a character vector")
  expect_identical(call(c(NA, rep(1, 29))), "'row_weights' must not contain NA, NaN or infinite values, but element 1 is NA")
  expect_identical(call(c(1, -2, rep(1, 28))), "'row_weights' must not be negative (as in lm()), but element 2 is -2")
  expect_identical(call(rep(1, 10)), "'row_weights' has 10 elements, but the data have 30 rows: give one weight per row")
  # the routine checks them too
  routine <- function(rw) {
    tryCatch(.Call(tidewise:::`_tidewise_glide_players`, fx$x, fx$y, 10L,
                   rep(1, 10), TRUE, 10L, TRUE, FALSE, TRUE, 1:3, "shapley",
                   NULL, NULL, NULL, rw, FALSE), error = conditionMessage)
  }
  expect_identical(routine(rep(1, 10)), "'row_weights' must have one weight per row of 'x'")
  expect_identical(routine(c(-1, rep(1, 29))), "'row_weights' must be finite and not negative")
  expect_identical(routine(rep(1L, 30)), "'row_weights' must be a double vector")
})

test_that("weights of one value per row are named as weights by position", {
  fx <- row_weight_fixture(n = 30)
  per_row <- seq(0.5, 2, length.out = 30)
  expect_warning(glide_shap(fx$x, fx$y, 10, weights = per_row),
                 "'weights' has one value per row of the data (30), but the windows hold 10 rows: 'weights' weigh the rows of each window by their position (the last 10 are used, the last one for the newest row); for a weight per row, as lm() takes them, use 'row_weights'",
                 fixed = TRUE)
  # equal weights mean the same either way, and a window as long as the
  # data reads them all
  expect_no_warning(glide_shap(fx$x, fx$y, 10, weights = rep(2, 30)))
  expect_no_warning(glide_shap(fx$x, fx$y, 30, weights = per_row,
                               min_obs = 20))
})

test_that("glide_lm() is lm.wfit with row weights times window weights", {
  fx <- row_weight_fixture()
  width <- 20
  for (r in seq_len(nrow(row_weight_cases))) {
    cs <- row_weight_cases[r, ]
    w <- case_window_weights(cs$weights, width)
    label <- paste(cs$weights, "weights, intercept", cs$intercept)
    fit <- glide_lm(fx$x, fx$y, width, weights = w, intercept = cs$intercept,
                    min_obs = cs$min_obs, row_weights = fx$rw)
    complete <- stats::complete.cases(fx$x, fx$y)
    for (i in seq_len(nrow(fx$x))) {
      window <- window_sample(i, width, w, complete)
      if (length(window$rows) < cs$min_obs) {
        expect_true(is.na(fit$r.squared[i]), label = label)
        next
      }
      want <- oracle_fit_one(fx$x[window$rows, , drop = FALSE],
                             fx$y[window$rows],
                             window$w * fx$rw[window$rows], cs$intercept)
      expect_equal(unname(fit$coefficients[i, ]), want$coefficients,
                   tolerance = 1e-9, label = paste(label, "row", i))
      expect_equal(unname(fit$r.squared[i]), want$r.squared,
                   tolerance = 1e-9, label = paste(label, "row", i))
    }
  }
})
