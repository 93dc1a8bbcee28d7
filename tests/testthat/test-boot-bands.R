# glide_shap_boot(): the window statistics under row factors against their
# definition, for both workers; the estimate is glide_shap()'s; the same seed
# gives the same bands on any number of threads; each kind of interval covers
# the population split of a Gaussian model; and the arguments are checked.

# Weighted means and centred cross-products of the window ending at row i,
# each row weighted by its window weight times its own factor.
scaled_stats_oracle <- function(xy, width, weights, row_scale, i) {
  rows <- max(1, i - width + 1):i
  w <- utils::tail(weights, length(rows)) * row_scale[rows]
  keep <- stats::complete.cases(xy[rows, , drop = FALSE])
  block <- xy[rows, , drop = FALSE][keep, , drop = FALSE]
  w <- w[keep]
  means <- colSums(block * w) / sum(w)
  centred <- sweep(block, 2, means)
  list(mean = means, cross = crossprod(centred * sqrt(w)))
}

test_that("row factors weigh every row in every window, online and per window", {
  h <- harness()
  set.seed(7)
  n <- 60
  xy <- cbind(rnorm(n), rnorm(n, 5), rnorm(n))
  xy[c(9, 30), 2] <- NA
  xy[20, 1] <- 1e8  # leaves the windows again: the running sums must follow
  row_scale <- rexp(n)
  cases <- list(list(weights = rep(1, 12), label = "equal"),
                list(weights = 0.9^(11:0), label = "exponential"))
  for (cs in cases) {
    for (online in c(FALSE, TRUE)) {
      st <- h$h_window_stats_scaled(xy, 12, cs$weights, TRUE, 5, online,
                                    row_scale)
      for (i in c(5, 12, 25, 33, 45, 60)) {
        want <- scaled_stats_oracle(xy, 12, cs$weights, row_scale, i)
        label <- paste(cs$label, "online", online, "row", i)
        expect_equal(st$mean_xy[i, ], unname(want$mean), tolerance = 1e-12,
                     label = label)
        expect_equal(st$cross_prod[, , i], unname(want$cross),
                     tolerance = 1e-10, label = label)
      }
    }
  }
})

boot_fixture <- function(n = 160, p = 3, seed = 11) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, letters[seq_len(p)]))
  y <- drop(x %*% seq(1, 0.3, length.out = p)) + rnorm(n)
  list(x = x, y = y)
}

test_that("the estimate is glide_shap(), and the bands are reproducible on any threads", {
  fx <- boot_fixture()
  set.seed(1)
  b <- glide_shap_boot(fx$x, fx$y, 60, replicates = 40, compare = c("a", "b"))
  expect_s3_class(b, "glide_boot")
  expect_identical(b$estimate, glide_shap(fx$x, fx$y, 60))
  expect_named(b, c("estimate", "std.error", "lower", "upper", "r.squared",
                    "compare"))
  fitted <- !is.na(b$estimate[, 1])
  expect_true(all(b$lower[fitted, ] <= b$upper[fitted, ]))
  expect_true(all(b$std.error[fitted, ] > 0))
  expect_true(all(is.na(b$lower[!fitted, ])))
  expect_equal(b$r.squared[, "estimate"], rowSums(b$estimate))
  expect_true(all(b$compare[fitted, "ahead"] >= 0 &
                    b$compare[fitted, "ahead"] <= 1))
  withr_threads <- function(k, code) {
    old <- Sys.getenv("RCPP_PARALLEL_NUM_THREADS", unset = NA)
    on.exit(if (is.na(old)) Sys.unsetenv("RCPP_PARALLEL_NUM_THREADS") else
      Sys.setenv(RCPP_PARALLEL_NUM_THREADS = old))
    Sys.setenv(RCPP_PARALLEL_NUM_THREADS = k)
    code
  }
  for (threads in c(1, 2)) {
    set.seed(1)
    again <- withr_threads(threads, glide_shap_boot(
      fx$x, fx$y, 60, replicates = 40, compare = c("a", "b")))
    expect_identical(again, b, label = paste(threads, "threads"))
  }
  # per-window statistics give the same replicates up to rounding
  set.seed(1)
  offline <- glide_shap_boot(fx$x, fx$y, 60, replicates = 40,
                             compare = c("a", "b"), online = FALSE)
  expect_equal(offline$std.error, b$std.error, tolerance = 1e-10)
})

test_that("the window's corrections follow from its weights and blocks", {
  # mean and degrees of freedom of the block variance, against dense
  # matrices written from their definition
  cases <- list(
    list(w = rep(1, 60), block = 1), list(w = rep(1, 60), block = 8),
    list(w = rep(1, 60), block = 60), list(w = 0.97^(59:0), block = 5),
    list(w = c(0, 0, 1, 3, 2, 0.5, 1, 1), block = 3),
    list(w = 0.99^(249:0), block = 12),
    # a series shorter than the window: fewer weights than rows per block
    list(w = 0.9^(7:0), block = 30)
  )
  for (cs in cases) {
    label <- sprintf("%d rows, block %d", length(cs$w), cs$block)
    got <- tidewise:::block_variance_moments(cs$w, cs$block)
    expect_equal(unlist(got), block_variance_oracle(cs$w, cs$block),
                 tolerance = 1e-12, label = label)
  }
  # equal weights in blocks of 1: the replicates' variance is (n - 1) / n
  # of the true one, with n - 1 degrees of freedom, and leverage counts n
  # rows, so that the standard errors gain the usual sqrt(n / (n - k))
  f <- tidewise:::window_factors(rep(1, 60), 1, 4, 0.9)
  expect_equal(f$std_error, sqrt(60 / 56), tolerance = 1e-12)
  expect_equal(f$quantile, qt(0.95, 59), tolerance = 1e-12)
  expect_equal(f$widen, f$std_error * qt(0.95, 59) / qnorm(0.95))
  # weights 0.99^k count fewer rows than equal ones, and widen more
  equal <- tidewise:::window_factors(rep(1, 250), 8, 4, 0.9)
  decayed <- tidewise:::window_factors(0.99^(249:0), 8, 4, 0.9)
  expect_gt(decayed$widen, equal$widen)
  # a window of one row has nothing to correct
  one <- tidewise:::window_factors(1, 1, 1, 0.9)
  expect_identical(c(one$std_error, one$widen), c(1, 1))
  # the weights' scale does not matter, down to weights whose squares
  # underflow; weights that are all zero (every window NA) change nothing
  tiny <- tidewise:::window_factors(1e-300 * 0.97^(59:0), 5, 4, 0.9)
  expect_equal(tiny, tidewise:::window_factors(0.97^(59:0), 5, 4, 0.9),
               tolerance = 1e-12)
  zero <- tidewise:::window_factors(rep(0, 20), 4, 4, 0.9)
  expect_identical(zero, tidewise:::window_factors(rep(1, 20), 4, 4, 0.9))
})

test_that("the warnings about the data and weights come once, as glide_shap()'s", {
  fx <- boot_fixture()
  x <- fx$x
  x[30, 1] <- Inf
  reversed <- 0.98^(0:59)
  expected <- warnings_of(glide_shap(x, fx$y, 60, reversed,
                                     online = TRUE))$messages
  expect_length(expected, 3)
  set.seed(1)
  got <- warnings_of(glide_shap_boot(x, fx$y, 60, reversed, online = TRUE,
                                     replicates = 10))
  expect_identical(got$messages, expected)
})

test_that("ts, xts and several responses keep their shape, names and times", {
  fx <- boot_fixture(n = 90)
  y2 <- cbind(first = fx$y, second = rev(fx$y))
  set.seed(2)
  many <- glide_shap_boot(fx$x, y2, 40, replicates = 20)
  expect_named(many, c("first", "second"))
  expect_identical(many$second$estimate, glide_shap(fx$x, y2, 40)$second)
  xs <- stats::ts(fx$x, start = c(2000, 1), frequency = 12)
  set.seed(2)
  b <- glide_shap_boot(xs, fx$y, 40, replicates = 20)
  expect_identical(stats::tsp(b$lower), stats::tsp(xs))
  expect_identical(colnames(b$upper), colnames(fx$x))
  skip_if_not_installed("xts")
  xx <- xts::xts(fx$x, order.by = as.Date("2020-01-01") + 0:89)
  set.seed(2)
  bx <- glide_shap_boot(xx, fx$y, 40, replicates = 20)
  expect_s3_class(bx$upper, "xts")
  expect_identical(zoo::index(bx$r.squared), zoo::index(xx))
  long <- as.data.frame(bx)
  expect_identical(nrow(long), 90L * 3L)
  expect_s3_class(long$time, "Date")
  expect_equal(as.numeric(long$time[1:90]), as.numeric(zoo::index(xx)))
  back <- matrix(long$contribution, 90)
  expect_identical(back, unname(unclass(bx$estimate)[, ]))
})

test_that("plot_contributions() draws a bootstrap result in its bands", {
  fx <- boot_fixture(n = 90)
  set.seed(3)
  b <- glide_shap_boot(fx$x, fx$y, 40, replicates = 20)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  drawn <- plot_contributions(b)
  expect_identical(drawn$lower, matrix(as.double(b$lower), 90))
  expect_identical(drawn$upper, matrix(as.double(b$upper), 90))
  stacked <- plot_contributions(b, bands = FALSE)
  expect_named(stacked, c("time", "lower", "upper", "r_squared"))
})

test_that("the arguments are checked with messages naming them", {
  fx <- boot_fixture(n = 60)
  cases <- list(
    list(args = list(replicates = 1),
         msg = "'replicates' must be a single whole number of at least 2, not 1"),
    list(args = list(replicates = 0),
         msg = "'replicates' must be a single whole number of at least 2, not 0"),
    list(args = list(level = 1),
         msg = "'level' must be a single number between 0 and 1, not 1"),
    list(args = list(level = -0.5),
         msg = "'level' must be a single number between 0 and 1, not -0.5"),
    list(args = list(level = 0),
         msg = "'level' must be a single number between 0 and 1, not 0"),
    list(args = list(level = 1 + 1e-15),
         msg = "'level' must be a single number between 0 and 1, not 1"),
    list(args = list(level = NA_real_),
         msg = "'level' must be a single number between 0 and 1, not NA"),
    list(args = list(block = 2.5),
         msg = "'block' must be \"auto\" or a single whole number from 1 to 'width' (30), not 2.5"),
    list(args = list(block = 31),
         msg = "'block' must be \"auto\" or a single whole number from 1 to 'width' (30), not 31"),
    list(args = list(block = "long"),
         msg = "'block' must be \"auto\" or a single whole number from 1 to 'width' (30), not the string \"long\""),
    list(args = list(compare = c("a", "z")),
         msg = "'compare' names \"z\", which is not a player: the players are \"a\", \"b\" and \"c\""),
    list(args = list(compare = "a"),
         msg = "'compare' must name two different players of \"a\", \"b\" and \"c\", not the string \"a\""),
    list(args = list(compare = c("b", "b")),
         msg = "'compare' must name two different players of \"a\", \"b\" and \"c\", not a character vector of length 2"),
    list(args = list(B = 3),
         msg = "glide_shap_boot() has no argument 'B'; see ?glide_shap_boot")
  )
  for (cs in cases) {
    expect_error(do.call(glide_shap_boot, c(list(fx$x, fx$y, 30), cs$args)),
                 cs$msg, fixed = TRUE)
  }
})

test_that("levels within rounding of 0 or 1 give finite bounds", {
  fx <- boot_fixture(n = 60)
  for (level in c(1e-300, 1e-17, 1 - 1e-16, 1 - 1e-12)) {
    for (type in c("percentile", "normal")) {
      set.seed(3)
      b <- glide_shap_boot(fx$x, fx$y, 30, replicates = 40, level = level,
                           type = type)
      fitted <- !is.na(b$estimate)
      label <- paste(format(level), type)
      expect_gt(sum(fitted), 0)
      expect_true(all(is.finite(b$lower[fitted])), label = label)
      expect_true(all(is.finite(b$upper[fitted])), label = label)
      expect_true(all(b$lower[fitted] <= b$upper[fitted]), label = label)
      expect_true(all(is.finite(b$r.squared[which(fitted[, 1]), ])), label = label)
    }
  }
  # the factor that moves the ends away from the estimate tends to its limit
  # as the level tends to 0: both quantiles vanish
  near <- tidewise:::window_factors(rep(1, 30), 1, 4, 1e-9)
  at_zero <- tidewise:::window_factors(rep(1, 30), 1, 4, 1e-300)
  expect_equal(at_zero$widen, near$widen, tolerance = 1e-6)
})

test_that("replicates that memory cannot hold are refused before any work, with the size they need", {
  set.seed(4)
  x <- matrix(rnorm(2e4), 1e4, 2)
  y <- rnorm(1e4)
  # 10^7 replicates of 10^4 windows of 2 players: 1.6e12 bytes at once
  expect_error(
    glide_shap_boot(x, y, 1e4, replicates = 1e7),
    paste("the bootstrap needs 1525878.9 Mb to hold its 10000000 replicates",
          "of 10000 windows at once, more than the memory of this machine:",
          "use fewer replicates, or a smaller 'width'"),
    fixed = TRUE)
})

# One small seeded coverage check per kind of interval, enough to catch an
# interval of the wrong level or one that ignores autocorrelation;
# bench/coverage.R measures the coverage over 1,000 series per design.
test_that("percentile and normal 90 % intervals cover the population split", {
  skip_on_cran()
  for (type in c("percentile", "normal")) {
    coverage <- coverage_of(100, phi = 0, block = 1, replicates = 100,
                            seed = 20261217, type = type)
    label <- paste(type, "coverage", coverage)
    expect_gte(coverage, 0.83, label = label)
    expect_lte(coverage, 0.95, label = label)
  }
})

test_that("blocks of rows keep the coverage of autocorrelated rows", {
  skip_on_cran()
  # the same series with and without blocks
  rows <- coverage_of(100, phi = 0.5, block = 1, replicates = 100, seed = 5)
  blocks <- coverage_of(100, phi = 0.5, block = 8, replicates = 100, seed = 5)
  label <- sprintf("block 1: %.3f, block 8: %.3f", rows, blocks)
  expect_gte(blocks - rows, 0.04, label = label)
  expect_gte(blocks, 0.82, label = label)
  expect_lte(blocks, 0.95, label = label)
})
