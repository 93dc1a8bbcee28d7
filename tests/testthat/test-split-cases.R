# One table of cases (weights, online, intercept, missing values, awkward
# columns, units, shapes) on which the compiled routine gives what two
# independent paths give: brute-force Shapley sums over one lm.wfit per
# subset and window in R, and the per-subset reference path built from the
# same sources in the test harness.

# The compiled routine itself, without the R-level checks (which warn when
# every window is NA).
fast_shap <- function(x, y, width, weights = rep(1, width), intercept = TRUE,
                      min_obs = width, mark_na = FALSE, online = TRUE) {
  .Call(tidewise:::`_tidewise_glide_shap`, x, y, width, weights, intercept,
        min_obs, TRUE, mark_na, online)
}

# The per-subset path of the harness. It opens two parallel sections per
# subset, which one thread runs without the cost of starting a team each
# time.
reference_shap <- function(x, y, width, weights = rep(1, width),
                           intercept = TRUE, min_obs = width,
                           mark_na = FALSE, online = TRUE) {
  h <- harness()
  with_parallel_env(c(RCPP_PARALLEL_NUM_THREADS = "1"),
    h$h_glide_shap_reference(x, y, width, weights, intercept, min_obs, TRUE,
                             mark_na, online))
}

# Brute-force Shapley sums in R, one matrix per response column.
oracle_shap <- function(x, y, width, weights, intercept, min_obs, mark_na) {
  ys <- if (is.matrix(y)) lapply(seq_len(ncol(y)), function(z) y[, z]) else list(y)
  lapply(ys, shap_oracle_contrib, x = x, width = width, weights = weights,
         intercept = intercept, min_obs = min_obs, mark_na = mark_na)
}

# Same names and attributes as the reference, NA in the same places, and
# values within tol of it.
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

# Every option against every weight kind, with the layouts taken in turn;
# then the layouts that need a case of their own.
shap_cases <- local({
  grid <- expand.grid(
    intercept = c(TRUE, FALSE), online = c(TRUE, FALSE),
    weights = c("equal", "exponential", "arbitrary", "long"),
    p = c(1, 2, 3, 5), stringsAsFactors = FALSE
  )
  grid$layout <- rep(c("mixed", "na_one", "na_response", "complete", "na_all"),
                     length.out = nrow(grid))
  grid$min_obs <- rep(c(7, 6), length.out = nrow(grid))
  grid$mark_na <- FALSE
  grid$width <- 8
  by_layout <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
    p layout          intercept online weights     min_obs mark_na width
    3 nan_response    TRUE      TRUE   equal       8       FALSE   8
    3 identical       TRUE      FALSE  exponential 8       FALSE   8
    3 proportional    FALSE     TRUE   equal       8       FALSE   8
    3 window_constant TRUE      TRUE   equal       8       FALSE   8
    3 scaled          TRUE      FALSE  arbitrary   8       FALSE   8
    2 scaled          FALSE     TRUE   equal       8       FALSE   8
    3 response_matrix TRUE      TRUE   exponential 7       TRUE    8
    3 response_matrix FALSE     FALSE  arbitrary   8       FALSE   8
    3 response_matrix TRUE      TRUE   long        2       FALSE   8
    3 na_all          FALSE     TRUE   long        3       TRUE    8
    3 na_one          TRUE      TRUE   equal       8       TRUE    8
    3 mixed           FALSE     TRUE   exponential 2       TRUE    8
    5 na_one          TRUE      FALSE  exponential 2       FALSE   8
    3 complete        TRUE      TRUE   equal       1       FALSE   1
    4 na_response     FALSE     TRUE   exponential 30      FALSE   50
  ")
  rbind(grid, by_layout[names(grid)])
})

test_that("every case matches brute-force Shapley sums and the per-subset path", {
  for (r in seq_len(nrow(shap_cases))) {
    cs <- shap_cases[r, ]
    label <- paste(names(cs), unlist(cs), sep = "=", collapse = ", ")
    fx <- case_fixture(cs$p, cs$layout)
    w <- case_weights(cs$weights, cs$width)
    args <- list(fx$x, fx$y, cs$width, w, cs$intercept, cs$min_obs,
                 mark_na = cs$mark_na, online = cs$online)
    got <- suppressWarnings(do.call(fast_shap, args))
    expect_same_as_reference(got, suppressWarnings(do.call(reference_shap, args)),
                             label)
    oracle <- oracle_shap(fx$x, fx$y, cs$width, w, cs$intercept, cs$min_obs,
                          cs$mark_na)
    for (z in seq_along(oracle)) {
      value <- if (is.list(got)) got[[z]] else got
      shap_oracle_expect_close(value, oracle[[z]], 1e-9, label = label)
    }
  }
})

test_that("the cases reach fitted windows in every layout but the singular ones", {
  # guards the table against fixtures that compare NA with NA only
  for (layout in unique(shap_cases$layout)) {
    fx <- case_fixture(3, layout)
    got <- suppressWarnings(fast_shap(fx$x, fx$y, 8, min_obs = 7))
    if (is.list(got)) got <- got[[1]]
    if (layout %in% c("identical", "proportional")) {
      expect_true(all(is.na(got)), label = layout)
    } else {
      expect_gt(sum(!is.na(got[, 1])), 10, label = layout)
    }
  }
})

test_that("many regressors agree with the per-subset path", {
  # the R oracle would need thousands of fits per window here
  for (p in c(8, 12)) {
    fx <- case_fixture(p, "na_one", n = 30)
    for (online in c(TRUE, FALSE)) {
      label <- paste0("p=", p, ", online=", online)
      w <- case_weights("exponential", 20)
      got <- fast_shap(fx$x, fx$y, 20, w, min_obs = 16, online = online)
      want <- reference_shap(fx$x, fx$y, 20, w, min_obs = 16, online = online)
      expect_gt(sum(!is.na(want)), 0)
      expect_same_as_reference(got, want, label)
    }
  }
  fx <- case_fixture(16, "complete", n = 22)
  got <- fast_shap(fx$x, fx$y, 20, min_obs = 18)
  want <- reference_shap(fx$x, fx$y, 20, min_obs = 18)
  expect_gt(sum(!is.na(want)), 0)
  expect_same_as_reference(got, want, "p=16")
})

test_that("zero rows and a window near the solvability limit agree too, and negative weights are refused", {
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
  # negative weights would leave the cross-products indefinite and the
  # R-squared values above one: the routine refuses them as glide_shap()
  # does
  w <- c(1, -0.5, 1, 1, 0.7, 1, 1, 1, 1, 1)
  x[, 3] <- rnorm(n)
  expect_error(suppressWarnings(fast_shap(x, y, 10, w)),
               "'weights' must not be negative (as in lm()), but element 2 is -0.5",
               fixed = TRUE)
})
