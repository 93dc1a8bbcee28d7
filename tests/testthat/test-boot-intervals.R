# glide_shap_boot()'s intervals: every contribution's interval lies in [0,
# what the players explain in its window] and holds its estimate, and
# R-squared's lies in [0, 1] and holds it, and the difference between two
# players' lies within plus and minus what they explain and holds it, for
# both kinds of interval, over
# random cases with tiny contributions and R-squared near 0 and near 1; the
# intervals follow from the replicates on the logit scale of the share.

interval_case <- function(seed, n, p, beta, noise, ...) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, letters[seq_len(p)]))
  list(x = x, y = drop(x %*% beta) + noise * rnorm(n), args = list(...))
}

test_that("every interval lies in its range and holds its estimate", {
  cases <- list(
    zero_effect = interval_case(1, 150, 3, c(1, 0.5, 0), 1),
    r2_near_zero = interval_case(2, 150, 3, c(0, 0, 0), 1),
    r2_near_one = interval_case(3, 150, 3, c(1, -0.5, 0.2), 0.01),
    tiny_and_big = interval_case(4, 150, 4, c(2, 0, 0.05, 0), 0.2),
    decaying = interval_case(5, 150, 3, c(0.3, 0.3, 0), 1,
                             weights = 0.97^(59:0), block = 5),
    controls = interval_case(6, 150, 4, c(1, 0.2, 0, 0.5), 1,
                             always = "d", block = 3),
    groups = interval_case(7, 150, 4, c(1, 0.1, 0, 0), 1,
                           groups = list(ab = c("a", "b"), c = "c", d = "d")),
    one_player = interval_case(8, 150, 1, 0.3, 1),
    owen = interval_case(9, 150, 4, c(1, 0, 0.4, 0.05), 1, owen = TRUE,
                         groups = list(ab = c("a", "b"), cd = c("c", "d"))),
    sampled = interval_case(10, 150, 3, c(1, 0.02, 0), 0.5,
                            method = "sample")
  )
  for (name in names(cases)) {
    cs <- cases[[name]]
    compare <- switch(name, one_player = NULL, groups = c("ab", "c"),
                      owen = c("a", "c"), c("a", "b"))
    for (type in c("percentile", "normal")) {
      set.seed(11)
      b <- do.call(glide_shap_boot, c(list(cs$x, cs$y, 60, replicates = 60,
                                           type = type, compare = compare),
                                      cs$args))
      label <- paste(name, type)
      estimate <- unclass(b$estimate)[, , drop = FALSE]
      estimate <- matrix(as.double(estimate), nrow(estimate))
      fitted <- stats::complete.cases(estimate)
      expect_gt(sum(fitted), 50, label = label)
      r2 <- unclass(b$r.squared)[fitted, , drop = FALSE]
      always <- attr(b$estimate, "r.squared.always")
      # a single player's contribution is the R-squared itself
      top <- if (ncol(estimate) == 1) 1 else
        r2[, "estimate"] - if (is.null(always)) 0 else always[fitted]
      lower <- matrix(as.double(b$lower), nrow(estimate))[fitted, , drop = FALSE]
      upper <- matrix(as.double(b$upper), nrow(estimate))[fitted, , drop = FALSE]
      est <- estimate[fitted, , drop = FALSE]
      expect_true(all(lower >= 0), label = label)
      expect_true(all(lower <= est & est <= upper), label = label)
      expect_true(all(upper <= top + 1e-12), label = label)
      expect_true(all(r2[, "lower"] >= 0 & r2[, "upper"] <= 1), label = label)
      expect_true(all(r2[, "lower"] <= r2[, "estimate"] &
                        r2[, "estimate"] <= r2[, "upper"]), label = label)
      if (!is.null(compare)) {
        at <- match(compare, colnames(b$estimate))
        difference <- est[, at[1]] - est[, at[2]]
        ends <- unclass(b$compare)[fitted, , drop = FALSE]
        expect_true(all(ends[, "lower"] <= difference &
                          difference <= ends[, "upper"]), label = label)
        expect_true(all(ends[, "lower"] >= -top - 1e-12 &
                          ends[, "upper"] <= top + 1e-12), label = label)
      }
      # intervals that say something where the window explains something
      if (name != "r2_near_zero") {
        expect_true(any(upper - lower < 0.5 * top), label = label)
      }
    }
  }
  # the cases reach what they are there for
  r2_of <- function(cs) {
    summary(lm(cs$y ~ cs$x))$r.squared
  }
  expect_lt(r2_of(cases$r2_near_zero), 0.05)
  expect_gt(r2_of(cases$r2_near_one), 0.999)
})

test_that("the intervals are the replicates' spread on the logit scale of the share", {
  fx <- interval_case(21, 120, 3, c(1, 0.4, 0), 1)
  set.seed(5)
  b <- glide_shap_boot(fx$x, fx$y, 50, replicates = 80, block = 4,
                       keep = TRUE)
  kept <- attr(b, "kept")
  f <- tidewise:::window_factors(rep(1, 50), 4, 4, 0.9)
  # shares held within 1e-10 of 0 and 1, as the package holds them
  logit_share <- function(v, top) qlogis(pmin(pmax(v / top, 1e-10), 1 - 1e-10))
  for (t in c(50, 90, 120)) {
    slot <- match(t, attr(kept, "rows"))
    top <- b$r.squared[t, "estimate"]
    for (j in 1:3) {
      draws <- kept[, j, slot]
      q <- quantile(draws, c(0.05, 0.5, 0.95), names = FALSE)
      g <- logit_share(unname(b$estimate[t, j]), unname(top))
      top <- unname(top)
      want <- top * plogis(c(
        g - f$widen * (logit_share(q[2], top) - logit_share(q[1], top)),
        g + f$widen * (logit_share(q[3], top) - logit_share(q[2], top))))
      label <- sprintf("window %d, player %d", t, j)
      expect_equal(unname(c(b$lower[t, j], b$upper[t, j])), want,
                   tolerance = 1e-10, label = label)
      # the kept replicates are those the standard errors come from
      expect_equal(unname(b$std.error[t, j]), f$std_error * sd(draws),
                   tolerance = 1e-12, label = label)
    }
  }
  # normal intervals: estimate +- t times the standard error carried to
  # the logit scale by its derivative at the estimate
  set.seed(5)
  normal <- glide_shap_boot(fx$x, fx$y, 50, replicates = 80, block = 4,
                            type = "normal")
  t <- 100
  top <- normal$r.squared[t, "estimate"]
  share <- normal$estimate[t, 1] / top
  spread <- f$quantile * normal$std.error[t, 1] / (top * share * (1 - share))
  expect_equal(unname(c(normal$lower[t, 1], normal$upper[t, 1])),
               top * plogis(qlogis(share) + c(-1, 1) * spread),
               tolerance = 1e-10)
})
