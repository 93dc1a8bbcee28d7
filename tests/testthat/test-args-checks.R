# Argument checks raise their exact errors and warnings in order, the online test accepts exactly equal or exponentially decaying weights, and rows with NA/NaN (response included) are flagged.

msg_rows <- "number of rows in 'x' must equal the number of rows in 'y'"
msg_width <- "value of 'width' must be greater than or equal to one"
msg_weights <- paste(
  "length of 'weights' must be greater than or equal to the number of rows",
  "in 'x' (and 'y') or 'width'"
)
msg_min_obs <- "value of 'min_obs' must be greater than or equal to one"
msg_online <- "'online' is only supported for equal or exponential decay 'weights'"
msg_complete <- "'complete_obs = FALSE' is not supported"

# Weights that fail the online test whatever the data: ratios 2/3 then 3.
not_online <- c(1, 3, 2)

# Evaluates expr and records, in order, every warning and the error it
# raised ("warning: <text>" / "error: <text>"), with the value (NULL after an
# error).
conditions_of <- function(expr) {
  seen <- character()
  value <- withCallingHandlers(
    tryCatch(expr, error = function(e) {
      seen <<- c(seen, paste("error:", conditionMessage(e)))
      NULL
    }),
    warning = function(w) {
      seen <<- c(seen, paste("warning:", conditionMessage(w)))
      invokeRestart("muffleWarning")
    }
  )
  list(value = value, conditions = seen)
}

test_that("check_lm_args raises the first failing check, the online warning before the min_obs error", {
  h <- harness()
  cases <- list(
    list(what = "row mismatch with width 0: only the row error",
         n_rows = 5, y_length = 4, width = 0, weights = numeric(0),
         online = TRUE, min_obs = 0, conditions = paste("error:", msg_rows)),
    list(what = "row mismatch, every other argument valid",
         n_rows = 5, y_length = 6, width = 3, weights = rep(1, 3),
         online = FALSE, min_obs = 1, conditions = paste("error:", msg_rows)),
    list(what = "zero rows against one response value",
         n_rows = 0, y_length = 1, width = 1, weights = 1,
         online = FALSE, min_obs = 1, conditions = paste("error:", msg_rows)),
    list(what = "width 0 before the online warning and the min_obs error",
         n_rows = 5, y_length = 5, width = 0, weights = not_online,
         online = TRUE, min_obs = 0, conditions = paste("error:", msg_width)),
    list(what = "negative width",
         n_rows = 5, y_length = 5, width = -2, weights = rep(1, 5),
         online = FALSE, min_obs = 1, conditions = paste("error:", msg_width)),
    list(what = "n_rows 5 < width 10: 5 weights are enough",
         n_rows = 5, y_length = 5, width = 10, weights = rep(1, 5),
         online = TRUE, min_obs = 1, conditions = character(), value = TRUE),
    list(what = "n_rows 5 < width 10: 4 weights are too few",
         n_rows = 5, y_length = 5, width = 10, weights = rep(1, 4),
         online = TRUE, min_obs = 1, conditions = paste("error:", msg_weights)),
    list(what = "n_rows 10 > width 5: 5 weights are enough",
         n_rows = 10, y_length = 10, width = 5, weights = rep(1, 5),
         online = TRUE, min_obs = 1, conditions = character(), value = TRUE),
    list(what = "n_rows 10 > width 5: 4 failing weights, no warning, no min_obs error",
         n_rows = 10, y_length = 10, width = 5, weights = c(1, 3, 2, 5),
         online = TRUE, min_obs = 0, conditions = paste("error:", msg_weights)),
    list(what = "n_rows = width: one weight short",
         n_rows = 10, y_length = 10, width = 10, weights = rep(1, 9),
         online = FALSE, min_obs = 1, conditions = paste("error:", msg_weights)),
    list(what = "more weights than width",
         n_rows = 10, y_length = 10, width = 3, weights = rep(2, 20),
         online = TRUE, min_obs = 1, conditions = character(), value = TRUE),
    list(what = "online with failing weights: warning, then the min_obs error",
         n_rows = 10, y_length = 10, width = 3, weights = not_online,
         online = TRUE, min_obs = 0,
         conditions = c(paste("warning:", msg_online), paste("error:", msg_min_obs))),
    list(what = "online with failing weights: warning, result FALSE",
         n_rows = 10, y_length = 10, width = 3, weights = not_online,
         online = TRUE, min_obs = 1,
         conditions = paste("warning:", msg_online), value = FALSE),
    list(what = "online FALSE with failing weights: silent, result FALSE",
         n_rows = 10, y_length = 10, width = 3, weights = not_online,
         online = FALSE, min_obs = 1, conditions = character(), value = FALSE),
    list(what = "online FALSE with failing weights and min_obs 0: only the error",
         n_rows = 10, y_length = 10, width = 3, weights = not_online,
         online = FALSE, min_obs = 0, conditions = paste("error:", msg_min_obs)),
    list(what = "negative min_obs",
         n_rows = 10, y_length = 10, width = 3, weights = rep(1, 3),
         online = TRUE, min_obs = -1, conditions = paste("error:", msg_min_obs)),
    list(what = "zero rows, empty weights, width 1",
         n_rows = 0, y_length = 0, width = 1, weights = numeric(0),
         online = TRUE, min_obs = 1, conditions = character(), value = TRUE),
    list(what = "zero rows, empty weights, width 5, min_obs 3",
         n_rows = 0, y_length = 0, width = 5, weights = numeric(0),
         online = TRUE, min_obs = 3, conditions = character(), value = TRUE)
  )
  for (case in cases) {
    got <- conditions_of(h$h_check_lm_args(
      case$n_rows, case$y_length, case$width, case$weights, case$online,
      case$min_obs
    ))
    expect_identical(got$conditions, case$conditions, info = case$what)
    if (!is.null(case$value)) {
      expect_identical(got$value, case$value, info = case$what)
    }
  }
})

# Weights with successive ratios 0.5, 0.5 + step, 0.5 + 2 step, ... (earlier
# weight over the later one), the newest weight 1.
drifting_weights <- function(step, n_ratios = 6) {
  w <- 1
  for (ratio in 0.5 + step * seq(0, n_ratios - 1)) w <- c(w[1] * ratio, w)
  w
}

test_that("the online test accepts exactly equal or exponentially decaying weights", {
  h <- harness()
  cases <- list(
    list(what = "equal weights", w = rep(1, 5), n_rows = 10, width = 5, ok = TRUE),
    list(what = "all weights zero", w = rep(0, 4), n_rows = 10, width = 4, ok = TRUE),
    list(what = "equal negative weights", w = rep(-2, 3), n_rows = 10, width = 3, ok = TRUE),
    list(what = "decay towards the past (0.25, 0.5, 1)", w = c(0.25, 0.5, 1),
         n_rows = 10, width = 3, ok = TRUE),
    list(what = "growth towards the past, rows leave the window", w = c(1, 0.5, 0.25),
         n_rows = 10, width = 3, ok = FALSE),
    list(what = "growth towards the past, n_rows = width + 1", w = c(1, 0.5, 0.25),
         n_rows = 4, width = 3, ok = FALSE),
    list(what = "growth towards the past, width = n_rows", w = c(1, 0.5, 0.25),
         n_rows = 3, width = 3, ok = TRUE),
    list(what = "growth towards the past, width > n_rows", w = c(1, 0.5, 0.25),
         n_rows = 2, width = 3, ok = TRUE),
    list(what = "two increasing weights", w = c(0.1, 7), n_rows = 10, width = 2, ok = TRUE),
    list(what = "two other increasing weights", w = c(3, 3.5), n_rows = 10, width = 2, ok = TRUE),
    list(what = "two decreasing weights, rows leave", w = c(3, 2), n_rows = 10, width = 2, ok = FALSE),
    list(what = "zero weight first, then one", w = c(0, 1), n_rows = 10, width = 2, ok = TRUE),
    list(what = "zero weight last", w = c(0.5, 1, 0), n_rows = 10, width = 3, ok = FALSE),
    list(what = "zero weight in the middle", w = c(1, 0, 1), n_rows = 10, width = 3, ok = FALSE),
    list(what = "two zeros then one", w = c(0, 0, 1), n_rows = 10, width = 3, ok = FALSE),
    list(what = "equal weights then a trailing zero", w = c(1, 1, 0), n_rows = 2, width = 3, ok = FALSE),
    list(what = "NaN first", w = c(NaN, 1, 1), n_rows = 10, width = 3, ok = FALSE),
    list(what = "NaN last", w = c(1, NaN), n_rows = 10, width = 2, ok = FALSE),
    list(what = "NA in the middle", w = c(1, NA, 1), n_rows = 10, width = 3, ok = FALSE),
    list(what = "two NaN weights", w = c(NaN, NaN), n_rows = 10, width = 2, ok = FALSE),
    list(what = "single weight 5", w = 5, n_rows = 10, width = 1, ok = TRUE),
    list(what = "single weight 0", w = 0, n_rows = 10, width = 1, ok = TRUE),
    list(what = "single negative weight", w = -3, n_rows = 10, width = 1, ok = TRUE),
    list(what = "single NaN weight", w = NaN, n_rows = 10, width = 1, ok = TRUE),
    list(what = "single NA weight", w = NA_real_, n_rows = 1, width = 4, ok = TRUE),
    list(what = "every weight counts, also those before the last width",
         w = c(9, 0.25, 0.5, 1), n_rows = 10, width = 3, ok = FALSE),
    list(what = "ratios drifting by 1e-8 per step (5e-8 in all)",
         w = drifting_weights(1e-8), n_rows = 20, width = 7, ok = TRUE),
    list(what = "ratios drifting by 2e-8 per step",
         w = drifting_weights(2e-8), n_rows = 20, width = 7, ok = FALSE),
    list(what = "successive ratios 2^-26 apart (not above the tolerance)",
         w = c((0.5 + 2^-26) * 0.5, 0.5, 1), n_rows = 10, width = 3, ok = TRUE),
    list(what = "successive ratios 2^-25 apart",
         w = c((0.5 + 2^-25) * 0.5, 0.5, 1), n_rows = 10, width = 3, ok = FALSE)
  )
  for (case in cases) {
    quiet <- conditions_of(h$h_check_lm_args(case$n_rows, case$n_rows, case$width,
                                             case$w, FALSE, 1))
    expect_identical(quiet$conditions, character(), info = case$what)
    expect_identical(quiet$value, case$ok, info = case$what)
    asked <- conditions_of(h$h_check_lm_args(case$n_rows, case$n_rows, case$width,
                                             case$w, TRUE, 1))
    expected <- if (case$ok) character() else paste("warning:", msg_online)
    expect_identical(asked$conditions, expected, info = case$what)
    expect_identical(asked$value, case$ok, info = case$what)
  }
})

test_that("any_na_x flags NA and NaN in any column, the last included, but not infinities", {
  h <- harness()
  xy <- rbind(
    c(1, 2, 3),
    c(NA, 2, 3),
    c(1, NaN, 3),
    c(1, 2, NA),
    c(1, 2, NaN),
    c(Inf, 2, 3),
    c(1, -Inf, 3),
    c(1, 2, Inf),
    c(Inf, NA, -Inf),
    c(NaN, NA, NaN),
    c(0, 0, 0)
  )
  flags <- c(0L, 1L, 1L, 1L, 1L, 0L, 0L, 0L, 1L, 1L, 0L)
  expect_identical(h$h_any_na_x(xy), flags)
  expect_identical(h$h_any_na_x(xy[, 3, drop = FALSE]), c(0L, 0L, 0L, 1L, 1L, 0L, 0L, 0L, 0L, 1L, 0L))
  expect_identical(h$h_any_na_x(matrix(numeric(0), 3, 0)), integer(3))
  expect_identical(h$h_any_na_x(matrix(numeric(0), 0, 3)), integer(0))
})

test_that("complete_obs = FALSE warns once and flags the same rows as TRUE", {
  h <- harness()
  xy <- cbind(c(1, NA, 3, 4, Inf), c(1, 2, NaN, 4, 5), c(1, 2, 3, NA, 5))
  kept <- conditions_of(h$h_complete_cases(xy, TRUE))
  dropped <- conditions_of(h$h_complete_cases(xy, FALSE))
  expect_identical(kept$conditions, character())
  expect_identical(dropped$conditions, paste("warning:", msg_complete))
  expect_identical(kept$value, c(0L, 1L, 1L, 1L, 0L))
  expect_identical(dropped$value, kept$value)
})

# glide_lm_z(x, y, ...) with the remaining arguments at harmless values.
lm_z <- function(h, x, y, width = 3, weights = rep(1, width), intercept = TRUE,
                 min_obs = 2, complete_obs = TRUE, mark_na = FALSE, online = TRUE) {
  h$h_glide_lm_z(x, y, width, weights, intercept, min_obs, complete_obs,
                 mark_na, online)
}

checks_x <- cbind(c(1, 4, 2, 8, 5, 7), c(3, 1, 4, 1, 5, 9))
checks_y <- c(2, 7, 1, 8, 2, 8)

test_that("glide_lm_z raises the argument errors and warnings with the same texts", {
  h <- harness()
  cases <- list(
    list(what = "row mismatch and width 0",
         args = list(checks_x, checks_y[-1], width = 0),
         conditions = paste("error:", msg_rows)),
    list(what = "row mismatch, vector x",
         args = list(checks_x[, 1], c(checks_y, 1)),
         conditions = paste("error:", msg_rows)),
    list(what = "width 0",
         args = list(checks_x, checks_y, width = 0, weights = numeric(0)),
         conditions = paste("error:", msg_width)),
    list(what = "too few weights",
         args = list(checks_x, checks_y, width = 4, weights = rep(1, 3)),
         conditions = paste("error:", msg_weights)),
    list(what = "failing online weights and min_obs 0",
         args = list(checks_x, checks_y, weights = not_online, min_obs = 0),
         conditions = c(paste("warning:", msg_online), paste("error:", msg_min_obs))),
    list(what = "failing online weights and complete_obs FALSE: checks first",
         args = list(checks_x, checks_y, weights = not_online, complete_obs = FALSE),
         conditions = c(paste("warning:", msg_online), paste("warning:", msg_complete))),
    list(what = "failing weights without online: silent",
         args = list(checks_x, checks_y, weights = not_online, online = FALSE),
         conditions = character())
  )
  for (case in cases) {
    got <- conditions_of(do.call(lm_z, c(list(h), case$args)))
    expect_identical(got$conditions, case$conditions, info = case$what)
  }
})

test_that("the warnings change nothing in the result", {
  h <- harness()
  plain <- lm_z(h, checks_x, checks_y, weights = not_online, online = FALSE)
  warned_online <- suppressWarnings(lm_z(h, checks_x, checks_y, weights = not_online))
  warned_complete <- suppressWarnings(
    lm_z(h, checks_x, checks_y, weights = not_online, online = FALSE, complete_obs = FALSE)
  )
  expect_identical(warned_online, plain)
  expect_identical(warned_complete, plain)
  # the fit itself went through: some windows hold values
  expect_true(any(!is.na(plain$r.squared)))
})

test_that("under options(warn = 2) a check warning is an ordinary R error", {
  h <- harness()
  clean <- lm_z(h, checks_x, checks_y)
  withr::local_options(warn = 2)
  expect_error(lm_z(h, checks_x, checks_y, weights = not_online),
               paste("(converted from warning)", msg_online), fixed = TRUE)
  expect_error(lm_z(h, checks_x, checks_y, complete_obs = FALSE),
               paste("(converted from warning)", msg_complete), fixed = TRUE)
  # the session goes on and a clean call still works under warn = 2
  fit <- lm_z(h, checks_x, checks_y)
  expect_identical(fit, clean)
  expect_true(any(!is.na(fit$r.squared)))
})

test_that("a missing value only in y flags its row exactly as one in a regressor", {
  h <- harness()
  for (missing in c(NA, NaN)) {
    x_gap <- checks_x
    x_gap[3, 2] <- missing
    y_gap <- checks_y
    y_gap[3] <- missing
    expect_identical(h$h_any_na_x(cbind(checks_x, y_gap)), c(0L, 0L, 1L, 0L, 0L, 0L))
    for (intercept in c(TRUE, FALSE)) {
      for (online in c(TRUE, FALSE)) {
        info <- paste("missing", missing, "intercept", intercept, "online", online)
        by_y <- lm_z(h, checks_x, y_gap, intercept = intercept, online = online)
        by_x <- lm_z(h, x_gap, checks_y, intercept = intercept, online = online)
        expect_identical(by_y, by_x, info = info)
        # with min_obs = width, every window holding row 3 is unfitted
        full <- lm_z(h, checks_x, y_gap, min_obs = 3, intercept = intercept, online = online)
        expect_identical(is.na(full$r.squared[, 1]),
                         c(TRUE, TRUE, TRUE, TRUE, TRUE, FALSE), info = info)
      }
    }
  }
})
