# tidy_contributions(): the long table of every kind of result keeps its
# times (numbers, Date, POSIXct, yearmon), names its responses and
# regressors, and gives the result's values back.

tidy_fixture <- function(n = 60) {
  set.seed(4)
  x <- matrix(rnorm(n * 3), n, 3, dimnames = list(NULL, c("a", "b", "c")))
  y <- cbind(first = drop(x %*% c(1, 0.5, 0.2)) + rnorm(n),
             second = drop(x %*% c(0.2, 0.5, 1)) + rnorm(n))
  list(x = x, y = y)
}

test_that("the long table round-trips to the result for every time index", {
  fx <- tidy_fixture()
  n <- nrow(fx$x)
  skip_if_not_installed("xts")
  cases <- list(
    matrix = list(x = fx$x, time = seq_len(n)),
    ts = list(x = stats::ts(fx$x, start = c(2001, 1), frequency = 12),
              time = as.numeric(stats::time(stats::ts(1:n, start = c(2001, 1),
                                                      frequency = 12)))),
    date = list(x = xts::xts(fx$x, as.Date("2020-01-01") + 0:(n - 1)),
                time = as.Date("2020-01-01") + 0:(n - 1)),
    posixct = list(x = xts::xts(fx$x, as.POSIXct("2020-01-01", tz = "UTC") +
                                  3600 * 0:(n - 1)),
                   time = as.POSIXct("2020-01-01", tz = "UTC") +
                     3600 * 0:(n - 1)),
    yearmon = list(x = xts::xts(fx$x, zoo::as.yearmon(2001 + 0:(n - 1) / 12)),
                   time = zoo::as.yearmon(2001 + 0:(n - 1) / 12))
  )
  for (name in names(cases)) {
    cs <- cases[[name]]
    shap <- glide_shap(cs$x, fx$y[, "first"], 20)
    long <- tidy_contributions(shap)
    expect_named(long, c("time", "response", "regressor", "contribution",
                         "r.squared"))
    expect_identical(nrow(long), 3L * n, label = name)
    expect_identical(class(long$time), class(cs$time), label = name)
    expect_equal(as.numeric(long$time[1:n]), as.numeric(cs$time), label = name)
    expect_identical(levels(long$regressor), c("a", "b", "c"))
    expect_identical(matrix(long$contribution, n),
                     unname(matrix(as.double(unclass(shap)), n)), label = name)
    expect_equal(long$r.squared[1:n], unname(rowSums(unclass(shap)[, ])),
                 label = name)
  }
})

test_that("several responses, controls and bootstrap results are named and complete", {
  fx <- tidy_fixture()
  n <- nrow(fx$x)
  both <- glide_shap(fx$x, fx$y, 20)
  long <- tidy_contributions(both)
  expect_identical(unique(long$response), c("first", "second"))
  expect_identical(matrix(long$contribution[long$response == "second"], n),
                   unname(matrix(as.double(unclass(both$second)), n)))
  controlled <- glide_shap(fx$x, fx$y[, "first"], 20, always = "c")
  long <- tidy_contributions(controlled)
  expect_identical(levels(long$regressor), c("a", "b"))
  expect_equal(long$r.squared[1:n],
               unname(rowSums(unclass(controlled)[, ])) +
                 attr(controlled, "r.squared.always"))
  set.seed(5)
  b <- glide_shap_boot(fx$x, fx$y[, "first"], 20, replicates = 10)
  long <- as.data.frame(b)
  expect_identical(long, tidy_contributions(b))
  expect_named(long, c("time", "response", "regressor", "contribution",
                       "r.squared", "std.error", "lower", "upper"))
  expect_identical(matrix(long$upper, n), unname(matrix(as.double(b$upper), n)))
  expect_error(tidy_contributions("a"),
               paste("tidy_contributions() takes a result of glide_shap(),",
                     "glide_shap_future(), glide_shap_boot(), glide_dominance(),",
                     "glide_importance() or glide_lm(), not a character vector"),
               fixed = TRUE)
})

test_that("the long table names a single result's response and a vector regressor as written", {
  skip_if_not_installed("xts")
  fx <- tidy_fixture()
  n <- nrow(fx$x)
  days <- as.Date("2022-01-01") + 0:(n - 1)
  frame <- data.frame(date = days, y = fx$y[, "first"], fx$x)
  a <- fx$x[, "a"]
  cases <- list(
    list(result = glide_shap(a, fx$y[, "first"], 20), response = "first",
         regressors = "a", time = seq_len(n)),
    list(result = glide_shap(y ~ a + b, data = frame, width = 20, index = "date"),
         response = "y", regressors = c("a", "b"), time = days),
    list(result = glide_shap(a, fx$y, 20), response = c("first", "second"),
         regressors = "a", time = seq_len(n))
  )
  for (cs in cases) {
    long <- tidy_contributions(cs$result)
    parts <- if (is.list(cs$result)) cs$result else list(cs$result)
    expect_identical(unique(long$response), cs$response)
    expect_identical(levels(long$regressor), cs$regressors)
    expect_identical(long$time[seq_len(n)], cs$time)
    for (k in seq_along(parts)) {
      back <- matrix(long$contribution[long$response == cs$response[k]], n)
      expect_identical(back, unname(matrix(as.double(unclass(parts[[k]])), n)))
    }
  }
})
