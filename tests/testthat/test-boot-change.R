# contribution_change(): the change of every contribution and of R-squared
# between two windows of a bootstrap, its interval and the share of
# replicates in which it is positive, against the same figures computed
# directly from the kept replicates; which replicates a call keeps; times
# as row numbers, dates and ts times; the methods; the messages.

change_fixture <- function(n = 140, seed = 3) {
  set.seed(seed)
  x <- matrix(rnorm(n * 3), n, 3, dimnames = list(NULL, c("a", "b", "c")))
  # b's effect grows along the series
  y <- drop(x %*% c(1, 0, 0.3)) + x[, 2] * seq(0, 1.5, length.out = n) +
    rnorm(n)
  list(x = x, y = y)
}

test_that("the change and its interval come from the replicates of both windows", {
  fx <- change_fixture()
  set.seed(8)
  b <- glide_shap_boot(fx$x, fx$y, 50, replicates = 70, block = 3,
                       keep = TRUE)
  kept <- attr(b, "kept")
  expect_identical(dim(kept), c(70L, 4L, 140L))
  expect_identical(dimnames(kept)[[2]], c("a", "b", "c", "r.squared"))
  f <- tidewise:::window_factors(rep(1, 50), 3, 4, 0.9)
  ch <- contribution_change(b, 60, c(100, 140))
  expect_s3_class(ch, "glide_change")
  values <- cbind(unclass(b$estimate)[, 1:3], b$r.squared[, "estimate"])
  for (k in 1:2) {
    to <- c(100, 140)[k]
    draws <- kept[, , to] - kept[, , 60]
    q <- apply(draws, 2, quantile, c(0.05, 0.5, 0.95), names = FALSE)
    change <- unname(values[to, ] - values[60, ])
    label <- paste("to", to)
    expect_equal(unname(ch$change[k, ]), change, label = label)
    expect_equal(unname(ch$lower[k, ]),
                 change - f$widen * unname(q[2, ] - q[1, ]), label = label)
    expect_equal(unname(ch$upper[k, ]),
                 change + f$widen * unname(q[3, ] - q[2, ]), label = label)
    expect_equal(unname(ch$positive[k, ]),
                 unname(colMeans(draws > 0) + 0.5 * colMeans(draws == 0)),
                 label = label)
    expect_equal(unname(ch$std.error[k, ]),
                 f$std_error * unname(apply(draws, 2, sd)), label = label)
  }
  # the kept R-squared is the sum of the players' kept values
  expect_equal(kept[, 4, 90], rowSums(kept[, 1:3, 90]))
  # b's share grew: the change from the first full window is positive in
  # nearly every replicate
  expect_gt(ch$positive[2, "b"], 0.95)
  # 'to' left out: every kept window against 'from', the same figures
  every <- contribution_change(b, 60)
  expect_identical(nrow(every$change), 140L)
  expect_identical(every$lower[c(100, 140), ], ch$lower)
  expect_true(all(is.na(every$change[1:49, ])))
  expect_identical(unname(every$change[60, ]), rep(0, 4))
})

test_that("a call keeps the replicates it is asked to, and small ones by default", {
  fx <- change_fixture()
  set.seed(8)
  all_kept <- glide_shap_boot(fx$x, fx$y, 50, replicates = 30, block = 3)
  set.seed(8)
  some <- glide_shap_boot(fx$x, fx$y, 50, replicates = 30, block = 3,
                          keep = c(120, 60))
  set.seed(8)
  none <- glide_shap_boot(fx$x, fx$y, 50, replicates = 30, block = 3,
                          keep = FALSE)
  expect_identical(attr(attr(all_kept, "kept"), "rows"), 1:140)
  expect_identical(attr(attr(some, "kept"), "rows"), c(60L, 120L))
  expect_identical(attr(some, "kept")[, , 2], attr(all_kept, "kept")[, , 120])
  expect_identical(dim(attr(none, "kept")), c(30L, 4L, 0L))
  # keeping changes nothing else
  strip <- function(b) {
    attr(b, "kept") <- NULL
    b
  }
  expect_identical(strip(none), strip(all_kept))
  expect_identical(contribution_change(some, 60, 120),
                   contribution_change(all_kept, 60, 120))
  # beyond 64 MB of replicates none are kept unless asked
  big <- matrix(0, 1e5, 1)
  expect_identical(tidewise:::kept_windows(NULL, big, 200, 5, 1), integer(0))
  expect_identical(tidewise:::kept_windows(NULL, big[1:1000, , drop = FALSE],
                                           200, 5, 1), 1:1000)
  cases <- list(
    list(b = some, from = 60, to = 100,
         msg = paste("the replicates of the window at 100 were not kept: call",
                     "glide_shap_boot() again with 'keep' naming the windows",
                     "to compare (TRUE keeps every window's)")),
    list(b = none, from = 60, to = NULL,
         msg = paste("the replicates of the window at 60 were not kept: call",
                     "glide_shap_boot() again with 'keep' naming the windows",
                     "to compare (TRUE keeps every window's)")),
    list(b = some, from = 0, to = NULL,
         msg = "'from' must give windows of the result, each a row number from 1 to 140, not 0"),
    list(b = some, from = c(60, 120), to = NULL,
         msg = "'from' must be one time, not 2"),
    list(b = some, from = 60, to = 2.5,
         msg = "'to' must give windows of the result, each a row number from 1 to 140, not 2.5"),
    list(b = some$estimate, from = 60, to = NULL,
         msg = "contribution_change() takes a result of glide_shap_boot(), not")
  )
  for (cs in cases) {
    expect_error(contribution_change(cs$b, cs$from, cs$to), cs$msg,
                 fixed = TRUE)
  }
  expect_error(glide_shap_boot(fx$x, fx$y, 50, replicates = 30, keep = 141),
               "'keep' must give windows of the result, each a row number from 1 to 140, not 141",
               fixed = TRUE)
})

test_that("times are dates of an xts index or times of a ts series", {
  fx <- change_fixture(n = 90)
  xs <- stats::ts(fx$x, start = c(2000, 1), frequency = 12)
  set.seed(2)
  b <- glide_shap_boot(xs, fx$y, 40, replicates = 20, block = 2)
  set.seed(2)
  plain <- glide_shap_boot(fx$x, fx$y, 40, replicates = 20, block = 2)
  by_time <- contribution_change(b, 2004, c(2006, 2007 + 5 / 12))
  by_row <- contribution_change(plain, 49, c(73, 90))
  expect_identical(unname(by_time$change), unname(by_row$change))
  expect_identical(attr(by_time, "from"), "2004")
  # the nearest time within half a month
  expect_identical(contribution_change(b, 2004.03, 2006)$change,
                   contribution_change(b, 2004, 2006)$change)
  expect_error(contribution_change(b, 1999.9),
               "'from' must give windows of the result, each a time of the result's series, not 1999.9",
               fixed = TRUE)
  skip_if_not_installed("xts")
  xx <- xts::xts(fx$x, order.by = as.Date("2020-01-01") + 0:89)
  set.seed(2)
  bx <- glide_shap_boot(xx, fx$y, 40, replicates = 20, block = 2)
  dated <- contribution_change(bx, "2020-02-18", as.Date("2020-03-30"))
  expect_identical(unname(dated$change), unname(by_row$change[2, , drop = FALSE]))
  expect_identical(rownames(dated$change), "2020-03-30")
  long <- as.data.frame(contribution_change(bx, "2020-02-18"))
  expect_s3_class(long$time, "Date")
  expect_identical(levels(long$regressor), c("a", "b", "c", "r.squared"))
  expect_identical(nrow(long), 90L * 4L)
  expect_error(contribution_change(bx, "2019-12-31"),
               "'from' must give windows of the result, each a date of the result's index, not the string \"2019-12-31\"",
               fixed = TRUE)
})

test_that("print, summary, plot and the long table take a change", {
  fx <- change_fixture()
  set.seed(8)
  b <- glide_shap_boot(fx$x, fx$y, 50, replicates = 30, block = 3)
  one <- contribution_change(b, 60, 140)
  every <- contribution_change(b, 60)
  expect_output(print(one), paste("Change in the Shapley split of y from",
                                  "60 to 140: 90 % intervals from 30",
                                  "replicates in blocks of 3 rows"))
  s <- summary(every)
  expect_s3_class(s, "change_summary")
  expect_identical(s$regressor, c("a", "b", "c", "r.squared"))
  expect_identical(s$windows, rep(91L, 4))
  expect_equal(s$above[2], mean(every$lower[50:140, "b"] > 0))
  expect_output(print(s), "largest change")
  long <- tidy_contributions(one)
  expect_named(long, c("time", "from", "response", "regressor", "change",
                       "std.error", "lower", "upper", "positive"))
  expect_identical(long$change, as.vector(one$change))
  expect_identical(as.data.frame(every), tidy_contributions(every))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  drawn <- plot(every)
  expect_identical(drawn$lower, every$lower)
  point <- plot(one)
  expect_identical(point$change, one$change)
  # several responses: one is picked
  set.seed(8)
  two <- glide_shap_boot(fx$x, cbind(u = fx$y, v = rev(fx$y)), 50,
                         replicates = 20, block = 3)
  expect_error(contribution_change(two, 60),
               "'boot' holds the bootstraps of 2 responses: say which with 'response'",
               fixed = TRUE)
  expect_identical(contribution_change(two, 60, 90, response = "v")$change,
                   contribution_change(two$v, 60, 90)$change)
})
