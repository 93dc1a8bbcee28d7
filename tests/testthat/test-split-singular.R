# Windows whose columns are linearly dependent (a column constant in the
# window, a duplicated column, one the sum of others): by default each
# coalition's R-squared is that of the projection on the span of its
# columns, as lm() fits it when it drops aliased columns, so a constant
# column contributes 0 and duplicates share equally; singular = "na" keeps
# such windows NA.

# R-squared of the weighted regression of y on the columns `cols` of x by
# projection (lm.wfit pivots aliased columns out), on the rows given.
projection_r2 <- function(x, y, w, cols, intercept) {
  if (length(cols) == 0 && !intercept) return(0)
  design <- cbind(if (intercept) 1, x[, cols, drop = FALSE])
  if (ncol(design) == 0) return(0)
  e <- stats::lm.wfit(design, y, w)$residuals
  centre <- if (intercept) sum(w * y) / sum(w) else 0
  1 - sum(w * e^2) / sum(w * (y - centre)^2)
}

# Every window's table of coalition R-squared values over the players
# (lists of columns of x), with the controls `always` in every coalition.
projection_table <- function(x, y, width, players, always = integer(0),
                             intercept = TRUE, weights = rep(1, width)) {
  P <- length(players)
  complete <- stats::complete.cases(x, y)
  table <- matrix(NA_real_, nrow(x), 2^P)
  for (i in seq_len(nrow(x))) {
    window <- window_sample(i, width, weights, complete)
    if (length(window$rows) < width) next
    xs <- x[window$rows, , drop = FALSE]
    ys <- y[window$rows]
    table[i, ] <- vapply(0:(2^P - 1), function(k) {
      held <- which(bitwAnd(k, 2^(seq_len(P) - 1)) > 0)
      cols <- c(always, unlist(players[held]))
      projection_r2(xs, ys, window$w, cols, intercept)
    }, 0)
  }
  table
}

singular_fixture <- function(kind, n = 40, seed = 11) {
  set.seed(seed)
  x <- matrix(rnorm(n * 3), n, 3, dimnames = list(NULL, c("a", "b", "c")))
  x <- switch(kind,
    duplicate = cbind(x, a2 = x[, "a"]),
    sum = cbind(x, ab = x[, "a"] + x[, "b"]),
    # constant in the first windows, moving later
    step = cbind(x, event = c(rep(0, 25), rep(1, n - 25))),
    zero = cbind(x, zero = 0),
    scaled = cbind(x, c2 = 1e6 * x[, "c"]))
  y <- drop(x[, 1:3] %*% c(1, 0.5, -0.5)) + rnorm(n)
  list(x = x, y = y)
}

singular_cases <- expand.grid(
  kind = c("duplicate", "sum", "step", "zero", "scaled"),
  intercept = c(TRUE, FALSE), stringsAsFactors = FALSE)

test_that("dependent columns take what their span adds, window by window", {
  width <- 12
  for (r in seq_len(nrow(singular_cases))) {
    cs <- singular_cases[r, ]
    fx <- singular_fixture(cs$kind)
    label <- paste(cs$kind, "intercept", cs$intercept)
    players <- as.list(seq_len(ncol(fx$x)))
    want <- shap_oracle_shapley(projection_table(fx$x, fx$y, width, players,
                                                 intercept = cs$intercept))
    got <- glide_shap(fx$x, fx$y, width, intercept = cs$intercept)
    shap_oracle_expect_close(unclass(unrecorded(got)), want, 1e-9,
                             label = label)
    expect_gt(attr(got, "dropped"), 0, label = label)
    expect_identical(attr(got, "na.windows")[["singular"]], 0L, label = label)
  }
})

test_that("a constant column adds nothing and duplicates share equally", {
  fx <- singular_fixture("step")
  got <- unclass(glide_shap(fx$x, fx$y, 12))
  constant <- 12:25
  expect_true(all(got[constant, "event"] == 0))
  fx <- singular_fixture("duplicate")
  got <- unclass(glide_shap(fx$x, fx$y, 12))
  fitted <- 12:40
  expect_equal(got[fitted, "a"], got[fitted, "a2"], tolerance = 1e-12)
  # and the whole is the full regression's R-squared, as lm() gives it
  rows <- 29:40
  r2 <- summary(lm(fx$y[rows] ~ fx$x[rows, ]))$r.squared
  expect_equal(sum(got[40, ]), r2, tolerance = 1e-12)
})

test_that("Seatbelts: every window with enough rows is decomposed", {
  s <- glide_shap(drivers ~ kms + PetrolPrice + law, data = Seatbelts,
                  width = 36)
  d <- as.data.frame(Seatbelts)
  fitted <- 36:nrow(d)
  expect_false(anyNA(unclass(s)[fitted, ]))
  expect_identical(attr(s, "dropped"), 134L)
  for (i in fitted) {
    rows <- (i - 35):i
    fit <- lm(drivers ~ kms + PetrolPrice + law, data = d[rows, ])
    expect_equal(sum(s[i, ]), summary(fit)$r.squared, tolerance = 1e-10)
    if (length(unique(d$law[rows])) == 1) expect_identical(unname(s[i, "law"]), 0)
  }
  # as before on request: those windows NA, with the warning that says why
  expect_warning(
    na <- glide_shap(drivers ~ kms + PetrolPrice + law, data = Seatbelts,
                     width = 36, singular = "na"),
    "'law' is constant in 134 of them")
  expect_identical(attr(na, "na.windows")[["singular"]], 134L)
  expect_identical(attr(na, "dropped"), 0L)
})

test_that("players, controls, Owen values, dominance and sampling drop alike", {
  fx <- singular_fixture("duplicate")
  width <- 12
  groups <- list(g = c("b", "a2"))
  players <- list(1, c(2, 4), 3)
  table <- projection_table(fx$x, fx$y, width, players)
  grouped <- glide_shap(fx$x, fx$y, width, groups = groups)
  shap_oracle_expect_close(unclass(unrecorded(grouped)),
                           shap_oracle_shapley(table), 1e-9)
  d <- glide_dominance(fx$x, fx$y, width, groups = groups)
  expect_identical(d$general, grouped)
  # conditional dominance of player 1 over coalitions of 0 others
  expect_equal(d$conditional[40, "a", "0"], table[40, 2] - table[40, 1],
               tolerance = 1e-9)
  # the duplicate as a control: a then adds nothing over it
  controlled <- glide_shap(fx$x, fx$y, width, always = "a2")
  expect_true(all(unclass(controlled)[width:40, "a"] == 0))
  owen <- glide_shap(fx$x, fx$y, width, groups = groups, owen = TRUE)
  expect_equal(unclass(owen)[, "b"] + unclass(owen)[, "a2"],
               unclass(grouped)[, "g"], tolerance = 1e-12)
  sampled <- glide_shap(fx$x, fx$y, width, method = "sample")
  exact <- glide_shap(fx$x, fx$y, width)
  expect_equal(unrecorded(sampled), unrecorded(exact), tolerance = 1e-12,
               ignore_attr = "std.error")
  expect_true(all(attr(sampled, "std.error")[width:40, ] == 0))
  set.seed(1)
  b <- glide_shap_boot(fx$x, fx$y, width, replicates = 10)
  expect_identical(b$estimate, exact)
  expect_false(anyNA(b$std.error[width:40, ]))
})

test_that("'singular' is checked", {
  fx <- singular_fixture("duplicate")
  expect_error(glide_shap(fx$x, fx$y, 12, singular = "drop it"),
               "'singular' must be \"drop\" or \"na\", not the string \"drop it\"",
               fixed = TRUE)
  expect_error(glide_shap(fx$x, fx$y, 12, singular = NA),
               "'singular' must be \"drop\" or \"na\", not NA", fixed = TRUE)
})

test_that("glide_lm() fits dependent windows as lm() does, aliased columns NA", {
  d <- as.data.frame(Seatbelts)
  fit <- glide_lm(drivers ~ kms + PetrolPrice + law, data = Seatbelts,
                  width = 36)
  expect_identical(attr(fit, "dropped"), 134L)
  for (i in 36:nrow(d)) {
    rows <- (i - 35):i
    want <- lm(drivers ~ kms + PetrolPrice + law, data = d[rows, ])
    expect_equal(unname(fit$coefficients[i, ]), unname(coef(want)),
                 tolerance = 1e-8)
    expect_equal(unname(fit$r.squared[i]), summary(want)$r.squared,
                 tolerance = 1e-10)
    errors <- rep(NA_real_, 4)
    errors[!is.na(coef(want))] <- coef(summary(want))[, "Std. Error"]
    expect_equal(unname(fit$std.error[i, ]), errors, tolerance = 1e-8)
  }
  # a duplicated column: the later one is aliased, as lm() aliases it
  fx <- singular_fixture("duplicate")
  fit <- glide_lm(fx$x, fx$y, 12)
  rows <- 29:40
  want <- lm(fx$y[rows] ~ fx$x[rows, ])
  expect_equal(unname(fit$coefficients[40, ]), unname(coef(want)),
               tolerance = 1e-9)
  expect_true(is.na(fit$coefficients[40, "a2"]))
  na <- suppressWarnings(glide_lm(fx$x, fx$y, 12, singular = "na"))
  expect_true(all(is.na(na$coefficients[12:40, ])))
  expect_identical(attr(na, "dropped"), 0L)
})
