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
