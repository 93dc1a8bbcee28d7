# glide_importance() gives every measure as a refit of each window from the
# definitions gives it, NA in the split's windows, the split itself as
# glide_shap() gives it, and the same values online and window by window.

returns <- diff(log(EuStockMarkets))[1:300, ]

# Real and simulated data, every weight kind, row weights, with and
# without intercept, missing rows, collinear windows (dropped or NA), a
# constant response and mark_na.
measure_cases <- list(
  list(label = "returns, equal weights",
       x = unclass(returns[, c("SMI", "CAC", "FTSE")]),
       y = unclass(returns[, "DAX"]), width = 60, weights = rep(1, 60),
       intercept = TRUE, min_obs = 60, mark_na = FALSE, singular = "drop"),
  list(label = "returns, exponential weights, no intercept, row weights",
       x = unclass(returns[, c("SMI", "CAC", "FTSE")]),
       y = unclass(returns[, "DAX"]), width = 80, weights = 0.97^(79:0),
       intercept = FALSE, min_obs = 80, mark_na = FALSE, singular = "drop",
       row_weights = 1 + (seq_len(300) %% 7) / 3),
  list(label = "simulated, arbitrary weights, NA rows, dependent columns dropped",
       x = measures_fixture()$x, y = measures_fixture()$y, width = 20,
       weights = local({ set.seed(5); runif(20, 0.2, 1.5) }),
       intercept = TRUE, min_obs = 15, mark_na = FALSE, singular = "drop"),
  list(label = "simulated, dependent columns NA",
       x = measures_fixture()$x, y = measures_fixture()$y, width = 20,
       weights = rep(1, 20), intercept = TRUE, min_obs = 15,
       mark_na = FALSE, singular = "na"),
  list(label = "simulated, zero weights, mark_na, no intercept",
       x = measures_fixture(seed = 8)$x, y = measures_fixture(seed = 8)$y,
       width = 25, weights = c(0, rep(1, 11), 0, 0.5^(11:0)),
       intercept = FALSE, min_obs = 12, mark_na = TRUE, singular = "drop")
)

test_that("every measure is the per-window refit's, in the split's NA windows", {
  for (case in measure_cases) {
    args <- list(case$x, case$y, case$width, case$weights,
                 intercept = case$intercept, min_obs = case$min_obs,
                 mark_na = case$mark_na, row_weights = case$row_weights,
                 singular = case$singular)
    got <- suppressWarnings(do.call(glide_importance,
                                    c(args, list(type = measure_types))))
    split <- suppressWarnings(do.call(glide_shap, args))
    row_weights <- if (is.null(case$row_weights)) rep(1, nrow(case$x)) else
      case$row_weights
    want <- oracle_importance(case$x, case$y, case$width, case$weights,
                              case$intercept, case$min_obs, case$mark_na,
                              singular = case$singular,
                              row_weights = row_weights)
    expect_s3_class(got, "glide_measures")
    expect_identical(names(got), measure_types)
    for (type in measure_types) {
      label <- paste(case$label, type)
      expect_measure(got[[type]], want$values[[type]], label = label)
    }
    # the split, last and first in the split's windows; the R-squared of
    # the others there too
    for (type in c("lmg", "last", "first")) {
      expect_identical(is.na(unclass(got[[type]])), is.na(unclass(split)),
                       label = paste(case$label, type))
    }
    expect_identical(is.na(attr(got$car, "r.squared")), is.na(split[, 1]),
                     label = case$label)
    expect_identical(as_plain_split(got$lmg), split, label = case$label)
    expect_equal(attr(got$last, "r.squared"), want$r.squared,
                 tolerance = 1e-10, label = case$label)
    expect_identical(attr(got, "dropped"), attr(split, "dropped"),
                     label = case$label)
  }
  # the fixtures reach every kind of NA window, and windows that dropped a
  # column, where the standardized measures are undefined
  fx <- measure_cases[[3]]
  got <- suppressWarnings(glide_importance(
    fx$x, fx$y, 20, fx$weights, min_obs = 15, type = c("last", "car"),
    singular = "na"))
  na <- attr(got, "na.windows")
  expect_gt(na[["singular"]], 0)
  expect_gt(na[["incomplete"]], 0)
  dropped <- suppressWarnings(glide_importance(
    fx$x, fx$y, 20, fx$weights, min_obs = 15, type = c("last", "car")))
  expect_gt(attr(dropped, "dropped"), 0)
  expect_identical(attr(dropped$car, "undefined"), attr(dropped, "dropped"))
  expect_identical(attr(dropped$last, "undefined"), 0L)
})

test_that("groups and controls give last and first as gains of whole players", {
  fx <- measures_fixture(seed = 12)
  x <- fx$x[, 1:4]
  x[, 4] <- x[, 4] + rnorm(nrow(x))  # no collinear windows here
  groups <- list(pair = c("x1", "x3"))
  cases <- list(
    list(groups = groups, always = NULL, players = list(c(1, 3), 2, 4),
         always_cols = integer(0)),
    list(groups = NULL, always = "x2", players = list(1, 3, 4),
         always_cols = 2L),
    list(groups = groups, always = "x4", players = list(c(1, 3), 2),
         always_cols = 4L)
  )
  for (case in cases) {
    got <- suppressWarnings(glide_importance(
      x, fx$y, 30, min_obs = 25, type = c("lmg", "last", "first"),
      groups = case$groups, always = case$always))
    want <- oracle_importance(x, fx$y, 30, min_obs = 25,
                              types = c("lmg", "last", "first"),
                              players = case$players,
                              always = case$always_cols)
    split <- suppressWarnings(glide_shap(x, fx$y, 30, min_obs = 25,
                                         groups = case$groups,
                                         always = case$always))
    expect_identical(as_plain_split(got$lmg), split)
    for (type in c("lmg", "last", "first")) {
      expect_measure(got[[type]], want$values[[type]], label = type)
    }
    if (length(case$always_cols) > 0) {
      expect_equal(attr(got$first, "r.squared.always"), want$always,
                   tolerance = 1e-10)
      expect_equal(attr(got$last, "r.squared.always"),
                   attr(split, "r.squared.always"), tolerance = 1e-12)
    }
  }
})

test_that("many regressors take every measure but the split", {
  set.seed(40)
  n <- 90
  p <- 36
  x <- matrix(rnorm(n * p), n, p)
  y <- drop(x[, 1:5] %*% (5:1)) + rnorm(n, sd = 3)
  types <- setdiff(measure_types, "lmg")
  got <- glide_importance(x, y, 60, min_obs = 55, type = types)
  want <- oracle_importance(x, y, 60, min_obs = 55, types = types)
  for (type in types) expect_measure(got[[type]], want$values[[type]],
                                     tolerance = 1e-9, label = type)
  for (type in c("pratt", "genizi", "car")) {
    expect_equal(rowSums(unclass(got[[type]])), attr(got[[type]], "r.squared"),
                 tolerance = 1e-10)
  }
})

test_that("a single regressor's every measure is its R-squared", {
  x <- returns[, "SMI"]
  y <- returns[, "DAX"]
  got <- glide_importance(as.numeric(x), as.numeric(y), 50,
                          type = measure_types)
  r2 <- drop(glide_lm(as.numeric(x), as.numeric(y), 50)$r.squared)
  for (type in measure_types) {
    expect_equal(as.vector(unclass(got[[type]])), r2, tolerance = 1e-12,
                 label = type)
  }
})

test_that("online statistics give the per-window values", {
  fx <- measures_fixture(seed = 3)
  for (weights in list(rep(1, 30), 0.95^(29:0))) {
    online <- suppressWarnings(glide_importance(
      fx$x, fx$y, 30, weights, min_obs = 20, online = TRUE,
      type = measure_types))
    offline <- suppressWarnings(glide_importance(
      fx$x, fx$y, 30, weights, min_obs = 20, online = FALSE,
      type = measure_types))
    for (type in measure_types) {
      expect_measure(online[[type]], unclass(offline[[type]]),
                     label = type)
    }
  }
})

test_that("responses and threads do not change a value", {
  fx <- measures_fixture(seed = 21)
  y <- cbind(a = fx$y, b = rev(fx$y), c = fx$y + 1)
  y[c(3, 77), "b"] <- NA
  types <- c("last", "genizi", "first")
  together <- suppressWarnings(glide_importance(fx$x, y, 25, min_obs = 20,
                                                type = types))
  expect_s3_class(together, "glide_responses")
  expect_identical(names(together), c("a", "b", "c"))
  for (name in colnames(y)) {
    alone <- suppressWarnings(glide_importance(fx$x, y[, name], 25,
                                               min_obs = 20, type = types))
    for (type in types) {
      expect_identical(as.vector(unclass(together[[name]][[type]])),
                       as.vector(unclass(alone[[type]])),
                       label = paste(name, type))
    }
  }
  one_thread <- with_parallel_env(
    c(RCPP_PARALLEL_NUM_THREADS = "1"),
    suppressWarnings(glide_importance(fx$x, y, 25, min_obs = 20,
                                      type = types)))
  two_threads <- with_parallel_env(
    c(RCPP_PARALLEL_NUM_THREADS = "2"),
    suppressWarnings(glide_importance(fx$x, y, 25, min_obs = 20,
                                      type = types)))
  expect_identical(one_thread, two_threads)
})

test_that("the statistics kept in runs of windows give the whole series' measures", {
  h <- harness()
  fx <- measures_fixture(seed = 21)
  y <- cbind(fx$y, rev(fx$y))
  y[70:75, 2] <- NA
  names <- c("last", "first", "betasq", "pratt", "genizi", "car")
  for (online in c(TRUE, FALSE)) {
    whole <- h$h_glide_importance_runs(fx$x, y, 30, rep(1, 30), TRUE, 20,
                                       FALSE, online, 0, 1:4, names)
    for (stats_windows in c(1, 7, 159)) {
      expect_identical(
        h$h_glide_importance_runs(fx$x, y, 30, rep(1, 30), TRUE, 20, FALSE,
                                  online, stats_windows, 1:4, names),
        whole, label = sprintf("online %s, %d windows at a time", online,
                               stats_windows))
    }
  }
})

test_that("a measure undefined in a fitted window is NA there for every player, and said so", {
  # A column repeating another over 30 rows: the windows inside that
  # stretch drop it, where the split and "last" are still given but CAR
  # scores, which need the full model's coefficients, are not.
  set.seed(3)
  x <- matrix(rnorm(240), 80, 3)
  x[31:60, 3] <- x[31:60, 1]
  y <- drop(x %*% c(1, -1, 0.5)) + rnorm(80)
  got <- .Call(tidewise:::`_tidewise_glide_importance`, x, y, 20L, rep(1, 20),
               TRUE, 20L, TRUE, FALSE, FALSE, 1:3, c("last", "car"), NULL,
               NULL, TRUE)
  split <- glide_shap(x, y, 20)
  fitted <- !is.na(split[, 1])
  expect_identical(!is.na(drop(got$r.squared)), fitted)
  expect_equal(drop(got$r.squared)[fitted], rowSums(split)[fitted],
               tolerance = 1e-12)
  undefined <- fitted & is.na(got$car[, 1])
  expect_identical(sum(undefined), 11L)
  expect_false(anyNA(got$last[fitted, ]))
  for (type in c("last", "car")) {
    expect_identical(rowSums(is.na(got[[type]])) %in% c(0, 3), rep(TRUE, 80))
  }

  values <- list(list(parts = list(last = got$car, car = got$car[, 1:3] * NA),
                      r.squared = got$r.squared))
  expect_warning(
    tidewise:::undefined_warning(values, list(!fitted)),
    sprintf(paste("types \"last\" and \"car\" are undefined in %d and %d",
                  "fitted windows respectively, where the regressors are",
                  "collinear or nearly so"),
            sum(undefined), sum(fitted)), fixed = TRUE)

  # the summary counts them as such
  result <- glide_importance(x, y, 20, type = "last")
  blanked <- result
  blanked[c(30, 31, 40), ] <- NA
  attr(blanked, "undefined") <- 3L
  account <- attr(summary(blanked), "responses")
  expect_identical(account$undefined, 3L)
  expect_identical(account$fitted, sum(!is.na(result[, 1])) - 3L)
  expect_output(print(summary(blanked)), paste(
    "  3 where the measure is undefined: the regressors are collinear or",
    "nearly so"), fixed = TRUE)
})
