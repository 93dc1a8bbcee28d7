# In every window all subsets are fitted on one sample, the rows complete in the response and every regressor: glide_shap matches a brute force over lm.wfit and relaimpo's LMG on real data with missing values.

# Width 10 and min_obs 7 leave most windows fitted with a few incomplete rows
# in them, so a subset that would keep the rows missing only in columns it
# lacks fits on a different sample than the full model.
common_fixture <- function(p, na, n = 40, q = 1, seed = 700 + p) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  y <- matrix(drop(x %*% (seq_len(p) / p)), n, q) +
    matrix(rnorm(n * q, sd = 0.8), n, q)
  if (na %in% c("response", "both")) {
    y[6, 1] <- NA
    y[17, 1] <- NaN
  }
  if (na %in% c("one", "both")) {
    x[c(12, 13), 1] <- NA
    x[22, 1] <- NaN
  }
  if (na == "all") {
    for (j in seq_len(p)) x[9 + 4 * j, j] <- if (j %% 2 == 1) NA else NaN
  }
  # every response column misses its own rows
  if (q >= 2) {
    for (z in 2:q) y[20 + 3 * z, z] <- if (z %% 2 == 0) NA else NaN
  }
  list(x = x, y = if (q == 1) drop(y) else y)
}

common_weights <- function(kind, width) {
  switch(kind,
    equal = rep(1, width),
    exponential = 0.9^((width - 1):0),
    # the first two weights belong to no window
    long_exponential = 0.8^((width + 1):0),
    arbitrary = rep_len(c(3, 1, 4, 1, 5, 9, 2, 6, 5), width)
  )
}

common_cases <- function() {
  grid <- expand.grid(
    p = c(1, 2, 3, 5), na = c("response", "one", "all", "both"),
    intercept = c(TRUE, FALSE), weights = c("equal", "exponential"),
    online = c(TRUE, FALSE), q = 1, width = 10, min_obs = 7, mark_na = FALSE,
    stringsAsFactors = FALSE
  )
  extra <- data.frame(
    p = c(3, 3, 3, 2, 3, 3, 3, 8),
    na = c("one", "one", "both", "both", "all", "one", "both", "one"),
    intercept = c(TRUE, FALSE, TRUE, FALSE, TRUE, TRUE, FALSE, TRUE),
    weights = c("exponential", "equal", "equal", "long_exponential",
                "arbitrary", "equal", "equal", "equal"),
    online = c(TRUE, FALSE, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE),
    # several responses with their own missing rows; mark_na; weights longer
    # than the window and arbitrary ones; min_obs below the number of
    # coefficients; windows longer than the series
    q = c(3, 3, 1, 1, 1, 1, 1, 1),
    width = c(10, 10, 10, 10, 10, 10, 50, 10),
    min_obs = c(7, 7, 7, 7, 7, 2, 20, 7),
    mark_na = c(FALSE, FALSE, TRUE, TRUE, FALSE, FALSE, FALSE, FALSE),
    stringsAsFactors = FALSE
  )
  rbind(grid, extra)
}

# Runs every case through fit (glide_shap's arguments) and compares each
# response column with the brute force.
expect_cases_match_brute_force <- function(fit) {
  cases <- common_cases()
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    label <- paste(names(cs), unlist(cs), sep = "=", collapse = ", ")
    fx <- common_fixture(cs$p, cs$na, q = cs$q)
    w <- common_weights(cs$weights, cs$width)
    got <- fit(fx$x, fx$y, cs$width, w, cs$intercept, cs$min_obs, TRUE,
               cs$mark_na, cs$online)
    if (cs$q == 1) got <- list(got)
    testthat::expect_length(got, cs$q)
    for (z in seq_len(cs$q)) {
      y <- if (cs$q == 1) fx$y else fx$y[, z]
      want <- common_sample_contrib(fx$x, y, cs$width, w, cs$intercept,
                                    cs$min_obs, cs$mark_na)
      # the fixture must leave fitted windows to compare
      testthat::expect_gt(sum(!is.na(want[, 1])), 10, label = label)
      shap_oracle_expect_close(got[[z]], want, 1e-9,
                               label = paste0(label, ", response ", z))
    }
  }
}

test_that("contributions match the brute force on each window's common sample", {
  expect_cases_match_brute_force(glide_shap)
})

test_that("the harness's reference path matches the brute force as well", {
  h <- harness()
  skip_if_not(exists("h_glide_shap_reference", envir = h, inherits = FALSE),
              "the harness has no reference path")
  expect_cases_match_brute_force(h$h_glide_shap_reference)
})

test_that("the two brute forces agree on complete data and differ where a regressor is missing", {
  for (p in c(2, 3, 5)) {
    for (intercept in c(TRUE, FALSE)) {
      label <- paste0("p=", p, ", intercept=", intercept)
      w <- common_weights("exponential", 10)
      fx <- common_fixture(p, "none")
      common <- common_sample_contrib(fx$x, fx$y, 10, w, intercept, 7)
      shap_oracle_expect_close(
        common, shap_oracle_contrib(fx$x, fx$y, 10, w, intercept, 7), 1e-12,
        label = label
      )
      shap_oracle_expect_close(glide_shap(fx$x, fx$y, 10, w, intercept, 7),
                               common, 1e-9, label = label)
      # a sample that changes with the subset moves credit: the fixtures
      # above tell the two rules apart
      fx <- common_fixture(p, "one")
      common <- common_sample_contrib(fx$x, fx$y, 10, w, intercept, 7)
      per_subset <- shap_oracle_contrib(fx$x, fx$y, 10, w, intercept, 7,
                                        per_subset = TRUE)
      expect_gt(max(abs(common - per_subset), na.rm = TRUE), 1e-3,
                label = label)
    }
  }
})

# airquality: Ozone on Solar.R, Wind and Temp, with 37 Ozone and 7 Solar.R
# values missing.
airquality_case <- function() {
  list(x = as.matrix(datasets::airquality[, c("Solar.R", "Wind", "Temp")]),
       y = datasets::airquality$Ozone, width = 30, weights = rep(1, 30),
       min_obs = 10)
}

# DAX daily log returns on SMI, CAC and FTSE over the first 300 days, with
# four FTSE and two SMI values removed.
eustocks_case <- function() {
  returns <- diff(log(datasets::EuStockMarkets))[1:300, ]
  x <- returns[, c("SMI", "CAC", "FTSE")]
  x[c(130, 131, 160, 175), "FTSE"] <- NA
  x[c(140, 200), "SMI"] <- NA
  list(x = unclass(x), y = as.numeric(returns[, "DAX"]), width = 60,
       weights = 0.98^(59:0), min_obs = 50)
}

test_that("on airquality the contributions are the brute force's and add up to the full R-squared", {
  d <- airquality_case()
  got <- glide_shap(d$x, d$y, d$width, d$weights, min_obs = d$min_obs)
  want <- common_sample_contrib(d$x, d$y, d$width, d$weights,
                                min_obs = d$min_obs)
  expect_gt(sum(!is.na(want[, 1])), 100)
  shap_oracle_expect_close(got, want, 1e-9)
  full <- oracle_window_lm(d$x, d$y, d$width, d$weights,
                           min_obs = d$min_obs)$r.squared
  shap_oracle_expect_close(matrix(rowSums(got)), full, 1e-9)
  # per-subset samples would be off by up to 0.15 here
  per_subset <- shap_oracle_contrib(d$x, d$y, d$width, d$weights,
                                    min_obs = d$min_obs, per_subset = TRUE)
  expect_gt(max(abs(want - per_subset), na.rm = TRUE), 0.1)
})

test_that("contributions are relaimpo's LMG shares on real data with missing values", {
  skip_without_peer("relaimpo")
  cases <- list(airquality = airquality_case(), eustocks = eustocks_case())
  # the windows that hold the removed rows, and some that do not
  at <- list(airquality = seq_len(153), eustocks = 100:300)
  for (name in names(cases)) {
    d <- cases[[name]]
    got <- glide_shap(d$x, d$y, d$width, d$weights, min_obs = d$min_obs)
    lmg <- peer_lmg_contrib(d$x, d$y, d$width, d$weights, d$min_obs,
                            at = at[[name]])
    expect_gt(sum(!is.na(lmg[, 1])), 100, label = name)
    shap_oracle_expect_close(got[at[[name]], ], lmg[at[[name]], ], 1e-9,
                             label = name)
    # and the brute force agrees with relaimpo on its own
    want <- common_sample_contrib(d$x, d$y, d$width, d$weights,
                                  min_obs = d$min_obs)
    shap_oracle_expect_close(want[at[[name]], ], lmg[at[[name]], ], 1e-9,
                             label = name)
  }
})
