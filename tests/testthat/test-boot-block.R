# block = "auto": Politis and White's block from the data's autocorrelation
# (with the corrected constant of the circular block bootstrap) grows with
# the autocorrelation of AR(1) rows and matches the formula's value for a
# long AR(1) series; it is recorded and summarised; an explicit block is
# used as given.

ar_rows <- function(n, phi, p = 2, seed = 1) {
  set.seed(seed)
  ar <- function() {
    z <- stats::filter(rnorm(n + 100), phi, method = "recursive")
    as.numeric(z[-(1:100)])
  }
  x <- sapply(seq_len(p), function(k) ar())
  colnames(x) <- letters[seq_len(p)]
  list(x = x, y = drop(x %*% rep(0.5, p)) + ar())
}

test_that("the block grows with the rows' autocorrelation", {
  blocks <- sapply(c(0, 0.3, 0.6, 0.9), function(phi) {
    d <- ar_rows(2000, phi)
    tidewise:::auto_block(d$x, d$y, rep(1, 250), 250)
  })
  expect_identical(blocks, sort(blocks))
  expect_lte(blocks[1], 2)
  expect_true(all(diff(blocks[-1]) > 0), label = paste(blocks, collapse = " "))
  # a window whose weights count fewer rows takes a shorter block
  d <- ar_rows(2000, 0.6)
  expect_lte(tidewise:::auto_block(d$x, d$y, 0.98^(249:0), 250), blocks[3])
  # never beyond the window, never below 1
  expect_identical(tidewise:::auto_block(d$x, d$y, rep(1, 5), 5), 2L)
  expect_identical(tidewise:::auto_block(d$x[1:6, ], d$y[1:6], rep(1, 6), 6),
                   1L)
})

test_that("the rule's constant is that of the circular block bootstrap for AR(1)", {
  # for AR(1) with coefficient rho, G = 2 gamma0 rho / (1 - rho)^2 and
  # g(0) = gamma0 (1 + rho) / (1 - rho), so (2 G^2 / D)^(1/3) with D = 4/3
  # g(0)^2 is (6 rho^2 / (1 - rho^2)^2)^(1/3)
  for (rho in c(0.4, 0.7)) {
    set.seed(3)
    v <- as.numeric(stats::filter(rnorm(2e5), rho, method = "recursive"))
    want <- (6 * rho^2 / (1 - rho^2)^2)^(1 / 3)
    expect_equal(tidewise:::block_constant(v), want, tolerance = 0.05,
                 label = paste("rho", rho))
  }
  # autocovariances by the Fourier transform against their definition
  set.seed(4)
  v <- rnorm(50)
  direct <- sapply(0:6, function(k) {
    sum((v[1:(50 - k)] - mean(v)) * (v[(1 + k):50] - mean(v))) / 50
  })
  expect_equal(tidewise:::autocovariances(v, 6), direct, tolerance = 1e-12)
})

test_that("the chosen block is recorded, summarised and used; a given one is kept", {
  d <- ar_rows(300, 0.7)
  set.seed(5)
  auto <- glide_shap_boot(d$x, d$y, 100, replicates = 30)
  chosen <- tidewise:::auto_block(d$x, d$y, rep(1, 100), 100)
  expect_identical(attr(auto, "block"), chosen)
  expect_identical(attr(auto, "block.rule"), "auto")
  expect_gt(chosen, 1L)
  set.seed(5)
  given <- glide_shap_boot(d$x, d$y, 100, replicates = 30, block = chosen)
  expect_identical(attr(given, "block.rule"), "given")
  expect_identical(given$std.error, auto$std.error)
  expect_identical(given$lower, auto$lower)
  expect_output(print(summary(auto)),
                sprintf(paste("Bootstrap: 30 replicates in blocks of %d rows",
                              "\\(chosen from the data's autocorrelation\\),",
                              "90 %% percentile intervals"), chosen))
  expect_output(print(summary(given)),
                sprintf("Bootstrap: 30 replicates in blocks of %d rows, 90 %%",
                        chosen))
  expect_identical(glance(auto)$block, chosen)
  expect_output(print(auto), sprintf(
    "30 replicates in blocks of %d rows \\(chosen from the data\\), percentile",
    chosen))
})
