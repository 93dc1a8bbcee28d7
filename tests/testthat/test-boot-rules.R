# glide_shap_boot() with Owen values and with sampled Shapley values: each
# replicate is the value the rule gives on the reweighted windows, checked
# where the rule must agree with the exact split (Owen values of single
# columns, sampled values of three players, whose balanced units hold every
# order); the estimate is glide_shap()'s with the same arguments; and the
# 35 columns that the exact split refuses are bootstrapped by sampling.

rules_fixture <- function(n = 120, p = 3, seed = 12) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, letters[seq_len(p)]))
  list(x = x, y = drop(x %*% seq(1, 0.2, length.out = p)) + rnorm(n))
}

test_that("Owen values of single columns and sampled values of three players bootstrap as the exact split", {
  fx <- rules_fixture()
  set.seed(4)
  exact <- glide_shap_boot(fx$x, fx$y, 50, replicates = 30, block = 3,
                           keep = TRUE)
  set.seed(4)
  owen <- glide_shap_boot(fx$x, fx$y, 50, replicates = 30, block = 3,
                          owen = TRUE, groups = list(a = "a", b = "b", c = "c"),
                          keep = TRUE)
  expect_equal(attr(owen, "kept"), attr(exact, "kept"), tolerance = 1e-10)
  expect_equal(owen$std.error, exact$std.error, tolerance = 1e-10)
  # the sampled call draws the estimate's seed and the replicates' orders'
  # seed before the multipliers' seed: the exact call is given the same
  # multipliers by drawing two seeds first
  set.seed(4)
  sampled <- glide_shap_boot(fx$x, fx$y, 50, replicates = 30, block = 3,
                             method = "sample", keep = TRUE)
  set.seed(4)
  tidewise:::call_seed()
  tidewise:::call_seed()
  aligned <- glide_shap_boot(fx$x, fx$y, 50, replicates = 30, block = 3,
                             keep = TRUE)
  expect_equal(attr(sampled, "kept"), attr(aligned, "kept"), tolerance = 1e-10)
  expect_equal(unrecorded(unclass(sampled$estimate)),
               unrecorded(unclass(aligned$estimate)), tolerance = 1e-10,
               ignore_attr = TRUE)
})

test_that("Owen values within groups and sampled values of many columns bootstrap", {
  fx <- rules_fixture(p = 4)
  groups <- list(ab = c("a", "b"), cd = c("c", "d"))
  set.seed(6)
  owen <- glide_shap_boot(fx$x, fx$y, 50, replicates = 20, block = 2,
                          owen = TRUE, groups = groups, compare = c("a", "c"))
  set.seed(6)
  expect_identical(unrecorded(owen$estimate),
                   unrecorded(glide_shap(fx$x, fx$y, 50, owen = TRUE,
                                         groups = groups)))
  expect_identical(colnames(owen$lower), c("a", "b", "c", "d"))
  fitted <- !is.na(owen$estimate[, 1])
  expect_true(all(owen$lower[fitted, ] <= owen$estimate[fitted, ] &
                    owen$estimate[fitted, ] <= owen$upper[fitted, ]))
  # past the exact split's 30 columns the message's advice is taken
  set.seed(7)
  x <- matrix(rnorm(150 * 35), 150, 35)
  y <- x[, 1] + rnorm(150)
  expect_error(glide_shap_boot(x, y, 100, replicates = 5),
               paste("'x' has 35 columns, but at most 30 regressors are",
                     "supported: use method = \"sample\", or make players of",
                     "several columns with 'groups'"), fixed = TRUE)
  set.seed(7)
  wide <- glide_shap_boot(x, y, 100, replicates = 5, method = "sample",
                          tolerance = 0.02, block = 1)
  expect_identical(dim(wide$lower), c(150L, 35L))
  last <- c(wide$estimate[150, ])
  expect_true(all(wide$lower[150, ] <= last & last <= wide$upper[150, ]))
  # the sampled estimate carries its sampling standard errors
  expect_false(is.null(attr(wide$estimate, "std.error")))
})
