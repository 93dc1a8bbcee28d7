# The test harness compiles and reaches the package internals.
test_that("the harness runs one windowed regression", {
  h <- harness()
  fit <- h$h_glide_lm_z(cbind(1:5 + 0), c(2, 4, 6, 8, 11), 5, rep(1, 5),
                        TRUE, 5, TRUE, FALSE, TRUE)
  expect_named(fit, c("coefficients", "r.squared", "std.error"))
  expect_equal(dim(fit$coefficients), c(5L, 2L))
})
