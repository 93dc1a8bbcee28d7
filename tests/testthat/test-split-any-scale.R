# Every function gives the same windows whatever the units of x, y and the weights, down to the ends of the range of doubles, online as per window; one huge value fits its windows as lm.wfit fits them.

scale_n <- 160
scale_width <- 40

# Three regressors with a common factor, a response linear in them, a
# missing cell in each so that the windows' rows differ.
scale_fixture <- function() {
  set.seed(20261218)
  common <- rnorm(scale_n, sd = 0.6)
  x <- common + matrix(rnorm(scale_n * 3), scale_n, 3)
  colnames(x) <- c("a", "b", "c")
  y <- drop(x %*% c(1, 0.5, -0.3)) + rnorm(scale_n)
  x[30, 2] <- NA
  y[95] <- NA
  list(x = x, y = y)
}

scale_weights <- function(kind) {
  if (kind == "equal") rep(1, scale_width) else 0.96^((scale_width - 1):0)
}

# Every function on the same data, each result as a list of unit-free
# series (values times the units they carry, for glide_lm()).
# x_unit and y_unit are what the data were multiplied by.
scale_results <- function(x, y, weights, online, x_unit = 1, y_unit = 1) {
  run <- function(f, ...) f(x, y, scale_width, weights, online = online, ...)
  fit <- run(glide_lm)
  slope <- c(1, rep(x_unit, ncol(x)))
  set.seed(3)
  boot <- run(glide_shap_boot, replicates = 20)
  list(
    shap = run(glide_shap),
    dominance = unclass(run(glide_dominance)),
    coefficients = sweep(fit$coefficients, 2, slope, "*") / y_unit,
    std.error = sweep(fit$std.error, 2, slope, "*") / y_unit,
    r.squared = fit$r.squared,
    measures = lapply(run(glide_importance,
                          type = c("last", "first", "betasq", "pratt",
                                   "genizi", "car")), unclass),
    boot = unclass(boot)[c("estimate", "std.error", "lower", "upper")],
    future = glide_shap_future(x, y, scale_width, weights, online = online,
                               blocks = 2)
  )
}

test_that("data and weights times any power of ten give the same windows", {
  d <- scale_fixture()
  cases <- rbind(
    expand.grid(scaled = c("x", "y"),
                power = c(-300, -160, -155, -150, 150, 155, 160, 300),
                weights = "equal", stringsAsFactors = FALSE),
    data.frame(scaled = "weights", power = c(-323.306, -320, 300, -300, 300),
               weights = c("equal", "equal", "equal", "decay", "decay"))
  )
  base <- list()
  for (online in c(TRUE, FALSE)) {
    for (kind in c("equal", "decay")) {
      base[[paste(kind, online)]] <- scale_results(d$x, d$y,
                                                   scale_weights(kind), online)
    }
  }
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    # 10^-323.306 is the smallest denormal, 5e-324
    factor <- 10^cs$power
    x_unit <- if (cs$scaled == "x") factor else 1
    y_unit <- if (cs$scaled == "y") factor else 1
    w_unit <- if (cs$scaled == "weights") factor else 1
    for (online in c(TRUE, FALSE)) {
      label <- sprintf("%s times %g, %s weights, online %s", cs$scaled,
                       factor, cs$weights, online)
      got <- scale_results(d$x * x_unit, d$y * y_unit,
                           scale_weights(cs$weights) * w_unit, online,
                           x_unit, y_unit)
      # against the per-window result, online or not
      want <- base[[paste(cs$weights, FALSE)]]
      expect_gt(sum(!is.na(want$shap)), 0)
      for (part in names(want)) {
        expect_same_windows(got[[part]], want[[part]], 1e-10,
                            paste(label, part))
      }
    }
  }
})

test_that("covariance matrices of data in any units give the same split", {
  d <- scale_fixture()
  S <- cov(cbind(d$x, y = d$y), use = "complete.obs")
  want <- cov_importance(S, "y")
  for (power in c(-300, -150, 150, 300)) {
    expect_same_windows(cov_importance(S * 10^power, "y"), want, 1e-10,
                        paste("covariance times 10 ^", power))
  }
})

test_that("one huge value is fitted in every window that holds it, as lm.wfit fits it", {
  d <- scale_fixture()
  x <- d$x
  x[80, 1] <- 1e200
  holding <- 80:(80 + scale_width - 1)
  rows <- c(holding, 60, 130) # and windows either side of it
  for (intercept in c(TRUE, FALSE)) {
    weights <- scale_weights("decay")
    # the missing cells leave width - 1 rows in some windows
    min_obs <- scale_width - 1
    # lm.wfit's own standard error of the huge column squares it to zero;
    # on the column times 2^-664, an exact change of units, it has every bit
    # (windows without it are fitted as they are)
    unit <- 2^-664
    lm_want <- oracle_window_lm(x, d$y, scale_width, weights, intercept,
                                min_obs = min_obs)
    lm_huge <- oracle_window_lm(x %*% diag(c(unit, 1, 1)), d$y, scale_width,
                                weights, intercept, min_obs = min_obs)
    slope <- c(if (intercept) 1, unit, 1, 1)
    lm_want$coefficients[holding, ] <-
      sweep(lm_huge$coefficients, 2, slope, "*")[holding, ]
    lm_want$std.error[holding, ] <-
      sweep(lm_huge$std.error, 2, slope, "*")[holding, ]
    shap_want <- shap_oracle_contrib(x, d$y, scale_width, weights,
                                     intercept = intercept, min_obs = min_obs)
    for (online in c(TRUE, FALSE)) {
      label <- sprintf("intercept %s, online %s", intercept, online)
      fit <- glide_lm(x, d$y, scale_width, weights, intercept = intercept,
                      min_obs = min_obs, online = online)
      expect_false(anyNA(fit$coefficients[scale_width:scale_n, ]), label = label)
      for (part in c("coefficients", "std.error", "r.squared")) {
        got <- unclass(fit[[part]])[rows, , drop = FALSE]
        want <- lm_want[[part]][rows, , drop = FALSE]
        # relative: the slope of the huge column is of order 1e-200
        expect_lt(max(abs(got - want) / abs(want)), 1e-10,
                  label = paste(label, part))
      }
      shap <- glide_shap(x, d$y, scale_width, weights, intercept = intercept,
                         min_obs = min_obs, online = online)
      expect_same_windows(unname(unclass(shap))[rows, ], shap_want[rows, ],
                          1e-10, paste(label, "split"))
    }
  }
})

test_that("one huge value gives every measure and dominance as their definitions do", {
  d <- scale_fixture()
  x <- d$x
  x[80, 1] <- 1e200
  holding <- 80:(80 + scale_width - 1)
  rows <- c(holding, 60, 130)
  min_obs <- scale_width - 1
  weights <- scale_weights("decay")
  types <- c("lmg", "last", "first", "betasq", "pratt", "genizi", "car")
  # the definitions square the huge column; on it times 2^-664, an exact
  # change of units none of them depends on, they keep every bit
  scaled <- x %*% diag(c(2^-664, 1, 1))
  complete <- !is.na(d$y) & rowSums(is.na(x)) == 0
  huge <- lapply(holding, function(i) {
    window <- window_sample(i, scale_width, weights, complete)
    oracle_window_measures(scaled[window$rows, ], d$y[window$rows], window$w,
                           TRUE, types, as.list(1:3))$values
  })
  # (the windows without it, from the data without it)
  plain <- oracle_importance(d$x, d$y, scale_width, weights, min_obs = min_obs,
                             types = types)
  for (online in c(TRUE, FALSE)) {
    got <- glide_importance(x, d$y, scale_width, weights, min_obs = min_obs,
                            online = online, type = types)
    dominance <- glide_dominance(x, d$y, scale_width, weights,
                                 min_obs = min_obs, online = online)
    for (t in types) {
      want <- plain$values[[t]]
      want[holding, ] <- t(vapply(huge, function(v) v[[t]], numeric(3)))
      expect_measure(unclass(got[[t]])[rows, ], want[rows, ], 1e-10,
                     label = paste(t, "online", online))
      if (t == "lmg") {
        expect_measure(unclass(dominance$general)[rows, ], want[rows, ],
                       1e-10, label = paste("dominance, online", online))
      }
    }
  }
})

test_that("a huge value in one of several responses is handled as in that response alone", {
  set.seed(7)
  n <- 120
  x <- matrix(rnorm(n * 3), n, 3, dimnames = list(NULL, c("a", "b", "c")))
  y1 <- drop(x %*% c(1, 0.5, -0.3)) + rnorm(n)
  y2 <- drop(x %*% c(-0.2, 1, 0.4)) + rnorm(n)
  y2[60] <- 1e200
  # the second response's own sum of squares decides whether its windows are
  # summed again on their own scale, not a neighbouring pair's
  both <- glide_shap(x, cbind(u = y1, v = y2), 30)
  alone <- glide_shap(x, y2, 30)
  expect_identical(is.na(unclass(both$v)), is.na(unclass(alone)))
  expect_equal(unclass(both$v), unclass(alone), tolerance = 1e-12,
               ignore_attr = TRUE)
  fits <- glide_lm(x, cbind(u = y1, v = y2), 30)
  one <- glide_lm(x, y2, 30)
  expect_identical(is.na(fits$v$coefficients), is.na(one$coefficients))
})
