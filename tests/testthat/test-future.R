# glide_shap_future() returns exactly what glide_shap() returns, names, attributes and warnings included, wherever future::plan() runs the blocks.

future_fixture <- function(n = 60L, q = 7L, seed = 91) {
  set.seed(seed)
  x <- matrix(rnorm(n * 3), n, 3, dimnames = list(NULL, c("u", "v", "w")))
  x[c(9, 30), 2] <- NA
  ym <- sapply(seq_len(q), function(k) drop(x[, 1] * k / q) + rnorm(n))
  ym[c(4, 41), q] <- NA
  colnames(ym) <- paste0("r", seq_len(q))
  list(x = x, ym = ym, n = n)
}


test_that("with two multisession workers the result is identical to the single call", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  skip_if_not_installed("xts")
  fx <- future_fixture()
  future::plan(future::multisession, workers = 2)
  withr::defer(future::plan(future::sequential))
  expect_equal(future::nbrOfWorkers(), 2)

  days <- as.Date("2020-01-01") + seq_len(fx$n)
  x_xts <- xts::xts(fx$x, days)
  y_xts <- xts::xts(fx$ym, days)
  y_ts <- ts(fx$ym, start = c(1990, 2), frequency = 4)
  returns <- as.data.frame(cbind(fx$x, fx$ym))
  odd <- c(1, 3, 2, 5, 4, 6, 8, 7, 9, 10)  # per-window statistics, with a warning
  cases <- list(
    list(label = "7 named responses", args = list(fx$x, fx$ym, 10)),
    list(label = "7 unnamed responses", args = list(fx$x, unname(fx$ym), 10)),
    list(label = "row names only", args = list(fx$x, `dimnames<-`(fx$ym, list(paste0("t", seq_len(fx$n)), NULL)), 10)),
    list(label = "one block per column", args = list(fx$x, fx$ym, 10, blocks = 7)),
    list(label = "more blocks than columns", args = list(fx$x, fx$ym[, 1:3], 10, blocks = 5)),
    list(label = "two responses", args = list(fx$x, fx$ym[, 6:7], 10)),
    list(label = "one response column", args = list(fx$x, fx$ym[, 2, drop = FALSE], 10)),
    list(label = "a response vector", args = list(fx$x, fx$ym[, 2], 10)),
    list(label = "a vector x and a ts response", args = list(fx$x[, 1], y_ts, 10)),
    list(label = "a vector x, unnamed", args = list(unname(fx$x[, 1]), unname(fx$ym), 10)),
    list(label = "xts", args = list(x_xts, y_xts, 10)),
    list(label = "odd weights warn once", args = list(fx$x, fx$ym, 10, weights = odd,
                                                      intercept = FALSE, min_obs = 6)),
    list(label = "NA in every window", args = list(fx$x, fx$ym, 100)),
    list(label = "formula", args = list(cbind(r1, r2, r3, r4, r5, r6, r7) ~ u + v + w,
                                        data = returns, width = 10))
  )
  for (cs in cases) {
    single_args <- cs$args
    single_args$blocks <- NULL
    single <- warnings_of(do.call(glide_shap, single_args))
    spread <- warnings_of(do.call(glide_shap_future, cs$args))
    expect_identical(spread$value, single$value, label = cs$label)
    expect_identical(spread$messages, single$messages, label = cs$label)
  }
})

test_that("glide_shap_future() checks its arguments before anything is sent out", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  fx <- future_fixture(q = 2L)
  cases <- list(
    list(args = list(fx$x, fx$ym, 10, blocks = 0),
         msg = "'blocks' must be a single whole number from 1 to 2147483647, not 0"),
    list(args = list(fx$x, fx$ym, 10, lag = 1),
         msg = "glide_shap_future() has no argument 'lag'; see ?glide_shap"),
    list(args = list(fx$x, fx$ym, 10.5),
         msg = "'width' must be a single whole number of rows from 1 to 2147483647, not 10.5"),
    list(args = list(y ~ a, data = data.frame(y = 1, a = "k"), width = 2),
         msg = "term 'a' is a character column; only numeric or logical columns can be used")
  )
  for (cs in cases) {
    got <- tryCatch({
      do.call(glide_shap_future, cs$args)
      NA_character_
    }, error = conditionMessage)
    expect_identical(got, cs$msg)
  }
})
