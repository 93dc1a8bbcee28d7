# Results from covariance matrices keep the result contract: the classes of
# glide_shap() and glide_dominance(), a record that says they come from
# matrices, and print, summary, tidy, glance, as.data.frame and plot on
# them.

cov_result_cases <- function() {
  S <- cov_fixture(5, seed = 9)
  listed <- list(early = S, late = stats::cov2cor(S) + diag(0.1, 5))
  cases <- list(
    split = cov_importance(listed, "y"),
    players = cov_importance(listed, "y", groups = list(ab = c("a", "b")),
                             always = "d"),
    sampled = withr::with_seed(1, cov_importance(listed, "y",
                                                 method = "sample")),
    dominance = cov_dominance(listed, "y")
  )
  if (requireNamespace("xts", quietly = TRUE)) {
    cases$dated <- cov_importance(listed, "y",
                                  index = as.Date("2024-06-28") + c(0, 3))
  }
  cases
}

test_that("every result from matrices prints, summarises, tidies and plots", {
  pdf(NULL)
  on.exit(grDevices::dev.off())
  for (name in names(cov_result_cases())) {
    result <- cov_result_cases()[[name]]
    expect_s3_class(result, if (name == "dominance") "glide_dominance" else
      "glide_split")
    expect_output(print(result), "y: 2 matrices (covariance input), 2 fitted",
                  fixed = TRUE, info = name)
    expect_output(print(result), "of the R-squared\n", fixed = TRUE,
                  info = name)
    summarised <- summary(result)
    expect_s3_class(summarised, "data.frame")
    expect_output(print(summarised),
                  "2 matrices (covariance input): 2 fitted, 0 not",
                  fixed = TRUE, info = name)
    long <- tidy_contributions(result)
    expect_identical(generics::tidy(result), long, info = name)
    expect_identical(as.data.frame(result), long, info = name)
    if (name != "dominance") {
      # a row per matrix and player (the players' case: "ab" and "c")
      expect_identical(nrow(long), 2L * ncol(result), info = name)
    }
    glanced <- generics::glance(result)
    expect_identical(nrow(glanced), 1L, info = name)
    expect_identical(glanced$weights, "covariance input", info = name)
    expect_identical(glanced$width, NA_integer_, info = name)
    expect_silent(plot(result))
  }
})

test_that("the record names the response and regressors, and counts NA matrices", {
  S <- cov_fixture(5)
  result <- cov_importance(S, "b")
  expect_identical(attr(result, "response"), "b")
  expect_identical(attr(result, "regressors"), c("y", "a", "c", "d"))
  expect_identical(attr(result, "weights"), "covariance input")
  expect_identical(attr(result, "na.windows"), no_na_windows)
  expect_identical(attr(result, "dropped"), 0L)
  expect_output(print(result), "b: 1 matrix (covariance input), 1 fitted",
                fixed = TRUE)
  d <- cov_dominance(S, "b")
  expect_identical(attr(d, "response"), "b")
  expect_identical(attr(d$general, "regressors"), c("y", "a", "c", "d"))
})

test_that("the published correlation-matrix example of Azen and Budescu (2003) is reproduced", {
  # Azen, R. and Budescu, D. V. (2003), The dominance analysis approach for
  # comparing predictors in multiple regression, Psychological Methods 8,
  # 129-148: the correlations of y and four predictors, and the average
  # contribution of each predictor at each model size, printed to three
  # decimals.
  vars <- c("y", "x1", "x2", "x3", "x4")
  r <- matrix(c(1.0, 0.6, 0.3, 0.4, 0.5,
                0.6, 1.0, 0.8, 0.1, 0.3,
                0.3, 0.8, 1.0, 0.1, 0.1,
                0.4, 0.1, 0.1, 1.0, 0.5,
                0.5, 0.3, 0.1, 0.5, 1.0), 5, 5, dimnames = list(vars, vars))
  published <- rbind(c(0.360, 0.090, 0.160, 0.250),
                     c(0.300, 0.074, 0.095, 0.152),
                     c(0.263, 0.069, 0.063, 0.073),
                     c(0.246, 0.071, 0.061, 0.010))
  d <- cov_dominance(r, "y")
  by_size <- unname(t(d$conditional[1, , ]))
  # every value rounds to the one printed
  expect_identical(round(by_size, 3), published)
  # general dominance is the mean over sizes, and the values add up to the
  # full model's R-squared
  expect_equal(unname(d$general[1, ]), colMeans(by_size), tolerance = 1e-15)
  full <- solve(r[-1, -1], r[-1, 1])
  expect_equal(sum(d$general[1, ]), sum(full * r[-1, 1]), tolerance = 1e-14)
  # x1 completely dominates the others (it adds more in every coalition);
  # no other pair is decided
  complete <- d$complete[1, , ]
  expect_identical(unname(complete["x1", -1]), c(1, 1, 1))
  others <- complete[-1, -1]
  expect_true(all(others[row(others) != col(others)] < 1))
  expect_identical(cov_importance(r, "y")[1, ], d$general[1, ])
})
