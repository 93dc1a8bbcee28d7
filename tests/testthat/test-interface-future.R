# glide_shap_future() returns exactly what glide_shap() returns, names, attributes and warnings included, wherever future::plan() runs the blocks of columns and rows (rows within 1e-12 with online updates, which each row block starts afresh).

future_fixture <- function(n = 60L, q = 7L, seed = 91) {
  set.seed(seed)
  x <- matrix(rnorm(n * 3), n, 3, dimnames = list(NULL, c("u", "v", "w")))
  x[c(9, 30), 2] <- NA
  ym <- sapply(seq_len(q), function(k) drop(x[, 1] * k / q) + rnorm(n))
  ym[c(4, 41), q] <- NA
  colnames(ym) <- paste0("r", seq_len(q))
  list(x = x, ym = ym, n = n)
}

# Runs `expr` under a future plan and puts the previous plan back.
with_plan <- function(strategy, expr, ...) {
  old <- future::plan(strategy, ...)
  on.exit(future::plan(old), add = TRUE)
  expr
}

# The result with every number replaced by whether it is NA, attributes
# (ts, xts, names, the standard errors') kept: equal for two results with
# the same shape, names, time index and NA positions.
na_pattern <- function(v) {
  if (is.list(v)) {
    out <- lapply(v, na_pattern)
    attributes(out) <- attributes(v)
    return(out)
  }
  attrs <- attributes(v)
  for (name in intersect(names(attrs), c("std.error", "r.squared.always"))) {
    attrs[[name]] <- na_pattern(attrs[[name]])
  }
  out <- is.na(as.vector(unclass(v)))
  attributes(out) <- attrs
  out
}

# The largest difference between the numbers of two results of one shape.
largest_gap <- function(a, b) {
  if (is.list(a)) return(max(0, unlist(Map(largest_gap, a, b))))
  numbers <- function(v) {
    c(as.vector(unclass(v)), as.vector(attr(v, "std.error")),
      as.vector(attr(v, "r.squared.always")))
  }
  max(0, abs(numbers(a) - numbers(b)), na.rm = TRUE)
}

# glide_shap_future() with `args` against glide_shap() with the same
# arguments but `blocks`: identical, or (tolerance > 0) the same but for
# numbers within the tolerance; the same warnings either way.
expect_like_single <- function(args, tolerance = 0, label = "") {
  single_args <- args
  single_args$blocks <- NULL
  single <- warnings_of(do.call(glide_shap, single_args))
  spread <- warnings_of(do.call(glide_shap_future, args))
  if (tolerance == 0) {
    expect_identical(spread$value, single$value, label = label)
  } else {
    expect_identical(na_pattern(spread$value), na_pattern(single$value),
                     label = label)
    expect_lte(largest_gap(spread$value, single$value), tolerance,
               label = label)
  }
  expect_identical(spread$messages, single$messages, label = label)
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
    expect_like_single(cs$args, if (is.null(cs$tolerance)) 0 else cs$tolerance, label = cs$label)
  }
})

test_that("row blocks give the single call's windows, NA positions, attributes and warnings", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  skip_if_not_installed("xts")
  fx <- future_fixture()
  x <- fx$x
  y <- fx$ym[, 1]
  # a run of missing rows across the boundary at row 31 of 4 blocks
  x_run <- x
  x_run[27:36, 1] <- NA
  y_run <- y
  y_run[c(29:33, 46)] <- NA
  odd <- c(1, 3, 2, 5, 4, 6, 8, 7, 9, 10)
  days <- as.Date("2020-01-01") + seq_len(fx$n)
  y_ts <- ts(fx$ym[, 1:2], start = c(1990, 2), frequency = 12)
  x_ts <- ts(x, start = c(1990, 2), frequency = 12)
  exact <- list(online = FALSE)
  cases <- list(
    list(label = "1 block", args = list(x, y, 10, blocks = 1)),
    list(label = "2 blocks", args = list(x, y, 10, blocks = 2), tolerance = 1e-12),
    list(label = "3 blocks", args = list(x, y, 10, blocks = 3), tolerance = 1e-12),
    list(label = "7 blocks", args = list(x, y, 10, blocks = 7), tolerance = 1e-12),
    list(label = "2 blocks, per window", args = c(list(x, y, 10, blocks = 2), exact)),
    list(label = "3 blocks, per window", args = c(list(x, y, 10, blocks = 3), exact)),
    list(label = "7 blocks, per window", args = c(list(x, y, 10, blocks = 7), exact)),
    list(label = "a boundary inside runs of NA",
         args = list(x_run, y_run, 10, blocks = 4, min_obs = 6), tolerance = 1e-12),
    list(label = "a boundary inside runs of NA, per window",
         args = c(list(x_run, y_run, 10, blocks = 4, min_obs = 6), exact)),
    list(label = "mark_na", args = c(list(x_run, y_run, 10, blocks = 4, min_obs = 6,
                                          mark_na = TRUE), exact)),
    # block 2 starts at row 16, the first full window of width 16
    list(label = "a boundary at the first full window",
         args = c(list(x, y, 16, blocks = 4), exact)),
    list(label = "exponential weights online",
         args = list(x, y, 10, weights = 0.8^(9:0), blocks = 3), tolerance = 1e-12),
    list(label = "exponential weights per window",
         args = c(list(x, y, 10, weights = 0.8^(9:0), blocks = 3), exact)),
    list(label = "weights that need per-window statistics warn once",
         args = list(x, y, 10, weights = odd, intercept = FALSE, min_obs = 6, blocks = 3)),
    list(label = "width 1", args = list(x[, 1, drop = FALSE], y, 1, intercept = FALSE,
                                        blocks = 3)),
    list(label = "width 1 with an intercept: NA in every window",
         args = list(x, y, 1, blocks = 3)),
    list(label = "width above the block length",
         args = c(list(x, y, 25, blocks = 7), exact)),
    list(label = "a response vector against a regressor vector",
         args = list(x[, 1], y, 10, blocks = 3), tolerance = 1e-12),
    list(label = "2 responses in 2 x 2 blocks",
         args = list(x, fx$ym[, 1:2], 10, blocks = 4), tolerance = 1e-12),
    list(label = "3 responses in 3 x 2 blocks, per window",
         args = c(list(x, fx$ym[, 5:7], 10, blocks = 7), exact)),
    list(label = "groups and always",
         args = c(list(x, fx$ym[, 6:7], 10, blocks = 4, groups = list(uv = c("u", "v"))), exact)),
    list(label = "a control in always",
         args = list(x, y_run, 10, blocks = 3, always = "w"), tolerance = 1e-12),
    list(label = "Owen values",
         args = c(list(x, y, 10, blocks = 3, groups = list(uv = c("u", "v")), owen = TRUE),
                  exact)),
    list(label = "ts", args = c(list(x_ts, y_ts, 10, blocks = 6), exact)),
    list(label = "ts, one response", args = list(x_ts, y_ts[, 1], 10, blocks = 3),
         tolerance = 1e-12),
    list(label = "xts", args = c(list(xts::xts(x, days), xts::xts(fx$ym[, 3:4], days), 10,
                                      blocks = 4), exact)),
    list(label = "row names", args = c(list(`rownames<-`(x, paste0("t", seq_len(fx$n))),
                                            y, 10, blocks = 3), exact)),
    list(label = "the formula interface",
         args = c(list(r1 ~ u + v + w, data = as.data.frame(cbind(x_run, fx$ym)),
                       width = 10, min_obs = 7, blocks = 5), exact))
  )
  with_plan(future::sequential, {
    for (cs in cases) {
      expect_like_single(cs$args, if (is.null(cs$tolerance)) 0 else cs$tolerance, label = cs$label)
    }
  })
})

test_that("row blocks run on two multisession workers and on a cluster over sockets", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  skip_if_not_installed("xts")
  fx <- future_fixture()
  days <- as.Date("2020-01-01") + seq_len(fx$n)
  # by default a block per worker: one response is split into two row blocks
  with_plan(future::multisession, workers = 2, {
    expect_equal(future::nbrOfWorkers(), 2)
    expect_like_single(list(fx$x, fx$ym[, 2], 12, online = FALSE), label = "multisession")
    expect_like_single(list(xts::xts(fx$x, days), xts::xts(fx$ym[, 2:3], days), 8,
                            weights = 0.9^(7:0), blocks = 6),
                       tolerance = 1e-12, label = "multisession, xts")
  })
  with_plan(future::cluster, workers = c("localhost", "localhost"), {
    expect_equal(future::nbrOfWorkers(), 2)
    expect_like_single(list(fx$x, fx$ym[, 7], 10, online = FALSE, mark_na = TRUE,
                            blocks = 5), label = "cluster")
  })
})

test_that("after a worker of the plan died, the call says to set the plan again", {
  skip_on_cran()
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  fx <- future_fixture()
  msg <- "a worker of the future plan died: set the plan again with future::plan()"
  # the plan whose worker died leaves its connections open: closed here, not
  # by the collector's warnings at the end of the run
  connections <- getAllConnections()
  on.exit(for (k in setdiff(getAllConnections(), connections)) {
    try(close(getConnection(k)), silent = TRUE)
  }, add = TRUE)
  with_plan(future::multisession, workers = 2, {
    pids <- unlist(future.apply::future_lapply(1:2, function(i) Sys.getpid()))
    expect_length(unique(pids), 2)
    tools::pskill(pids[1], tools::SIGKILL)
    Sys.sleep(0.5)
    # every later call sends a block to the dead worker again
    for (round in 1:2) {
      got <- tryCatch(glide_shap_future(fx$x, fx$ym[, 1], 10, blocks = 2),
                      error = conditionMessage)
      expect_identical(got, msg, label = paste("round", round))
    }
  })
  # set again, the plan works
  with_plan(future::multisession, workers = 2, {
    expect_like_single(list(fx$x, fx$ym[, 1], 10, blocks = 2), label = "plan set again")
  })
})

test_that("sampled row blocks draw the orders of the single call", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  fx <- future_fixture()
  x <- cbind(fx$x, fx$x[, 1] + rnorm(fx$n))
  colnames(x) <- c("u", "v", "w", "z")
  sampled <- function(fun, y, ...) {
    set.seed(17)
    value <- fun(x, y, 10, method = "sample", online = FALSE, ...)
    list(value = value, seed = .Random.seed)
  }
  with_plan(future::sequential, {
    for (blocks in c(1, 3, 7)) {
      # the call draws its seed once, as the single call does, and every
      # window its orders from the stream of its row in the data
      expect_identical(sampled(glide_shap_future, fx$ym[, 1], blocks = blocks),
                       sampled(glide_shap, fx$ym[, 1]),
                       label = sprintf("one response, %d blocks", blocks))
    }
  })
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
