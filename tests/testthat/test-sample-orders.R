# method = "sample": Shapley values estimated from antithetic pairs of
# random orders of the players, against the exact split: intervals of 1.96
# standard errors cover it about 95 % of the time, errors stay within the
# tolerance on average, every window adds up to its R-squared, and the same
# seed gives the same numbers on any number of threads.

sample_fixture <- function(p, n, seed) {
  set.seed(seed)
  common <- rnorm(n)
  x <- 0.6 * common + matrix(rnorm(n * p), n, p,
                             dimnames = list(NULL, sprintf("x%02d", 1:p)))
  y <- drop(x %*% seq(1, 0.1, length.out = p)) + rnorm(n, sd = 2)
  list(x = x, y = y)
}

# One seeded coverage check of the sampled split's intervals; the benchmark
# measures p = 12, 16 and 20 (Q12-Q20 in bench/bench.R).
test_that("sampled values cover the exact ones and stay within the tolerance", {
  fx <- sample_fixture(12, n = 600, seed = 12)
  exact <- glide_shap(fx$x, fx$y, 100)
  set.seed(1)
  sampled <- glide_shap(fx$x, fx$y, 100, method = "sample")
  se <- attr(sampled, "std.error")
  fitted <- !is.na(exact[, 1])
  expect_equal(sum(fitted), 501)
  expect_identical(is.na(unclass(sampled)[, 1]), !fitted)
  error <- abs(sampled - exact)[fitted, ]
  covered <- mean(error <= 1.96 * se[fitted, ])
  expect_gte(covered, 0.93, label = paste("coverage", covered))
  expect_lte(covered, 0.97, label = paste("coverage", covered))
  expect_lte(mean(error), 0.002)
  # only windows that used every one of max_permutations stop above it
  expect_gte(mean(se[fitted, ] <= 0.002), 0.99)
  expect_lt(max(abs(rowSums(sampled) - rowSums(exact))[fitted]), 1e-12)
})

test_that("the same seed gives the same values on any number of threads", {
  fx <- sample_fixture(10, n = 400, seed = 3)
  y <- cbind(a = fx$y, b = rev(fx$y))
  y[50, 2] <- NA
  runs <- lapply(c("1", "2"), function(threads) {
    with_parallel_env(c(RCPP_PARALLEL_NUM_THREADS = threads), {
      set.seed(9)
      glide_shap(fx$x, y, 60, method = "sample")
    })
  })
  expect_identical(runs[[1]], runs[[2]])
  expect_named(runs[[1]], c("a", "b"))
  expect_identical(dim(attr(runs[[1]]$b, "std.error")), c(400L, 10L))
  expect_identical(colnames(attr(runs[[1]]$b, "std.error")), colnames(fx$x))
  set.seed(10)
  other <- glide_shap(fx$x, y, 60, method = "sample")
  expect_false(identical(other$a, runs[[1]]$a))
})

test_that("groups and controls are sampled as players; few orders still add up", {
  fx <- sample_fixture(8, n = 300, seed = 5)
  groups <- list(first = c("x01", "x02", "x03"))
  exact <- glide_shap(fx$x, fx$y, 80, groups = groups, always = "x08")
  set.seed(2)
  sampled <- glide_shap(fx$x, fx$y, 80, groups = groups, always = "x08",
                        method = "sample", tolerance = 0.001)
  fitted <- !is.na(exact[, 1])
  expect_identical(colnames(sampled), colnames(exact))
  expect_equal(attr(sampled, "r.squared.always"), attr(exact, "r.squared.always"),
               tolerance = 1e-12)
  expect_lt(max(abs(rowSums(sampled) - rowSums(exact))[fitted]), 1e-12)
  expect_lt(mean(abs(sampled - exact)[fitted, ]), 0.001)
  set.seed(2)
  rough <- glide_shap(fx$x, fx$y, 80, method = "sample", max_permutations = 4)
  full <- glide_lm(fx$x, fx$y, 80)$r.squared
  expect_lt(max(abs(rowSums(rough) - full), na.rm = TRUE), 1e-12)
})

test_that("more than thirty columns are sampled; bad sampling arguments are refused", {
  fx <- sample_fixture(40, n = 120, seed = 7)
  set.seed(3)
  got <- glide_shap(fx$x, fx$y, 100, method = "sample", tolerance = 0.005)
  full <- glide_lm(fx$x, fx$y, 100)$r.squared
  expect_lt(max(abs(rowSums(got) - full), na.rm = TRUE), 1e-12)
  expect_error(glide_shap(fx$x, fx$y, 100),
               "'x' has 40 columns, but at most 30 regressors are supported: use method = \"sample\", or make players of several columns with 'groups'",
               fixed = TRUE)
  small <- sample_fixture(3, n = 30, seed = 1)
  refusals <- list(
    list(list(method = "bootstrap"),
         "'method' must be \"exact\" or \"sample\", not the string \"bootstrap\""),
    list(list(method = "sample", tolerance = 0),
         "'tolerance' must be a single positive number, not 0"),
    list(list(method = "sample", max_permutations = 1.5),
         "'max_permutations' must be a single whole number of at least 2, not 1.5"),
    list(list(method = "sample", groups = list(a = 1:2), owen = TRUE),
         "owen = TRUE needs method = \"exact\"")
  )
  for (refusal in refusals) {
    expect_error(do.call(glide_shap, c(list(small$x, small$y, 10), refusal[[1]])),
                 refusal[[2]], fixed = TRUE)
  }
})
