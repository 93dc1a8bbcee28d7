# Mistakes in the arguments of glide_shap() are stopped in R with messages that name the argument, a call that is NA in every window says why in one warning, and the default weights take only what the rows need.

msg_fixture <- function(n = 12L, p = 3L, seed = 71) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
  list(x = x, y = drop(x %*% seq_len(p)) + rnorm(n), n = n)
}

error_of <- function(expr) {
  tryCatch({
    expr
    NA_character_
  }, error = conditionMessage)
}


count_msg <- function(name, given) {
  sprintf("'%s' must be a single whole number of rows from 1 to 2147483647, not %s",
          name, given)
}
numeric_msg <- function(name, given) {
  sprintf(paste("'%s' must be numeric: a vector, matrix, ts or xts series, or",
                "data frame of numeric or logical columns, not %s"), name, given)
}

test_that("each argument mistake is stopped in R with its exact message", {
  fx <- msg_fixture()
  df_bad <- data.frame(u = fx$x[, 1], day = as.Date("2024-01-01") + seq_len(fx$n),
                       sector = factor(rep(c("a", "b"), 6)), v = fx$x[, 2])
  df_char <- data.frame(u = fx$x[, 1], code = rep("k", fx$n))
  cases <- list(
    list(args = list(width = c(10, 11)), msg = count_msg("width", "a numeric vector of length 2")),
    list(args = list(width = -5), msg = count_msg("width", "-5")),
    list(args = list(width = 0), msg = count_msg("width", "0")),
    list(args = list(width = NA), msg = count_msg("width", "NA")),
    list(args = list(width = 8.9), msg = count_msg("width", "8.9")),
    list(args = list(width = "10"), msg = count_msg("width", "the string \"10\"")),
    list(args = list(width = 3e9), msg = count_msg("width", "3e+09")),
    list(args = list(width = NULL), msg = count_msg("width", "NULL")),
    list(args = list(width = 4, min_obs = 8.9), msg = count_msg("min_obs", "8.9")),
    list(args = list(width = 4, min_obs = 0), msg = count_msg("min_obs", "0")),
    list(args = list(width = 4, min_obs = NA_integer_), msg = count_msg("min_obs", "NA")),
    list(args = list(width = 4, weights = c(1, NA, 1, 1)),
         msg = "'weights' must not contain NA, NaN or infinite values, but element 2 is NA"),
    list(args = list(width = 4, weights = c(1, 1, 1, NaN)),
         msg = "'weights' must not contain NA, NaN or infinite values, but element 4 is NaN"),
    list(args = list(width = 4, weights = c(1, Inf, 1, 1)),
         msg = "'weights' must not contain NA, NaN or infinite values, but element 2 is Inf"),
    list(args = list(width = 4, weights = c(1, 1, -0.5, 1)),
         msg = "'weights' must not be negative (as in lm()), but element 3 is -0.5"),
    list(args = list(width = 4, weights = c("1", "1", "1", "1")),
         msg = "'weights' must be a numeric vector, not a character vector"),
    list(args = list(width = 4, weights = list(1, 1, 1, 1)),
         msg = "'weights' must be a numeric vector, not a list"),
    list(args = list(width = 4, weights = NULL),
         msg = "'weights' must be a numeric vector, not NULL"),
    list(args = list(width = 4, intercept = NA), msg = "'intercept' must be TRUE or FALSE, not NA"),
    list(args = list(width = 4, intercept = 1), msg = "'intercept' must be TRUE or FALSE, not 1"),
    list(args = list(width = 4, online = "yes"),
         msg = "'online' must be TRUE or FALSE, not the string \"yes\""),
    list(args = list(width = 4, mark_na = c(TRUE, FALSE)),
         msg = "'mark_na' must be TRUE or FALSE, not a logical vector of length 2"),
    list(args = list(width = 4, complete_obs = NULL),
         msg = "'complete_obs' must be TRUE or FALSE, not NULL"),
    list(args = list(x = matrix(rnorm(12 * 31), 12, 31), width = 4),
         msg = "'x' has 31 columns, but at most 30 regressors are supported: use method = \"sample\", or make players of several columns with 'groups'"),
    list(args = list(x = df_bad, width = 4),
         msg = paste("'x' must have numeric or logical columns only, but 'day' (Date)",
                     "and 'sector' (factor) are not: convert or drop them")),
    list(args = list(x = df_char, width = 4),
         msg = "'x' must have numeric or logical columns only, but 'code' (character) is not: convert or drop it"),
    list(args = list(x = as.list(as.data.frame(fx$x)), width = 4), msg = numeric_msg("x", "a list")),
    list(args = list(x = matrix("a", 12, 2), width = 4), msg = numeric_msg("x", "a character matrix")),
    list(args = list(y = as.list(fx$y), width = 4), msg = numeric_msg("y", "a list")),
    list(args = list(y = NULL, width = 4), msg = numeric_msg("y", "NULL")),
    list(args = list(y = as.character(fx$y), width = 4), msg = numeric_msg("y", "a character vector")),
    list(args = list(y = factor(fx$y > 0), width = 4), msg = numeric_msg("y", "a factor")),
    list(args = list(y = complex(real = fx$y, imaginary = 1), width = 4),
         msg = numeric_msg("y", "a complex vector")),
    list(args = list(y = data.frame(r = fx$y, s = letters[seq_len(fx$n)]), width = 4),
         msg = "'y' must have numeric or logical columns only, but 's' (character) is not: convert or drop it"),
    list(args = list(y = fx$y[-1], width = 4),
         msg = "'x' has 12 rows but 'y' has 11: they must have as many"),
    list(args = list(width = 4, weights = c(1, 1, 1)),
         msg = paste("'weights' has 3 elements, but the windows need 4: one",
                     "per row of the longest window, the smaller of the 12",
                     "rows and 'width' (4)")),
    list(args = list(width = 40, weights = rep(1, 11)),
         msg = paste("'weights' has 11 elements, but the windows need 12: one",
                     "per row of the longest window, the smaller of the 12",
                     "rows and 'width' (40)")),
    list(args = list(width = 4, lag = 2),
         msg = "glide_shap() has no argument 'lag'; see ?glide_shap"),
    list(args = list(width = 4, lag = 2, lead = 1),
         msg = "glide_shap() has no argument 'lag' and 'lead'; see ?glide_shap"),
    list(args = list(4, rep(1, 4), TRUE, 4, TRUE, FALSE, TRUE, "extra"),
         msg = paste("glide_shap() was given 1 argument too many; it takes x, y,",
                     "width, weights, intercept, min_obs, complete_obs, mark_na and online"))
  )
  for (cs in cases) {
    args <- cs$args
    if (is.null(names(args)) || !"x" %in% names(args)) args <- c(list(x = fx$x), args)
    if (!"y" %in% names(args)) args <- c(args[1], list(y = fx$y), args[-1])
    label <- paste(deparse1(cs$args), "->", cs$msg)
    expect_identical(error_of(do.call(glide_shap, args)), cs$msg, label = label)
  }
})

test_that("series on different time indexes are refused, on the same index accepted", {
  skip_if_not_installed("xts")
  skip_if_not_installed("zoo")
  fx <- msg_fixture()
  days <- as.Date("2024-01-01") + seq_len(fx$n)
  x_xts <- xts::xts(fx$x, days)
  hint <- "; align them first, e.g. with merge(x, y)"
  cases <- list(
    list(x = x_xts, y = xts::xts(fx$y, days + 1),
         msg = paste0("'x' and 'y' have different time indexes: row 1 is 2024-01-02 in 'x' but 2024-01-03 in 'y'", hint)),
    list(x = x_xts, y = xts::xts(fx$y, replace(days, 12, days[12] + 30)),
         msg = paste0("'x' and 'y' have different time indexes: row 12 is 2024-01-13 in 'x' but 2024-02-12 in 'y'", hint)),
    list(x = zoo::zoo(fx$x, days), y = zoo::zoo(fx$y, days - 1),
         msg = paste0("'x' and 'y' have different time indexes: row 1 is 2024-01-02 in 'x' but 2024-01-01 in 'y'", hint)),
    list(x = ts(fx$x, start = 2001, frequency = 4), y = ts(fx$y, start = 2002, frequency = 4),
         msg = paste0("'x' and 'y' have different time indexes: row 1 is 2001 in 'x' but 2002 in 'y'", hint)),
    # same instants in another time zone are the same index
    list(x = xts::xts(fx$x, as.POSIXct("2024-01-01", tz = "UTC") + 3600 * seq_len(fx$n)),
         y = xts::xts(fx$y, as.POSIXct("2024-01-01", tz = "UTC") + 3600 * seq_len(fx$n),
                      tzone = "Europe/Berlin"),
         msg = NA_character_),
    list(x = x_xts, y = xts::xts(fx$y, days), msg = NA_character_),
    # an xts or zoo series against a ts series, on the ts series' scale
    list(x = xts::xts(fx$x, seq(as.Date("2001-01-01"), by = "month", length.out = fx$n)),
         y = ts(fx$y, start = c(2001, 1), frequency = 12), msg = NA_character_),
    list(x = xts::xts(fx$x, seq(as.Date("2001-02-01"), by = "month", length.out = fx$n)),
         y = ts(fx$y, start = c(2001, 1), frequency = 12),
         msg = paste0("'x' and 'y' have different time indexes: row 1 is 2001.083 in 'x' but 2001 in 'y'", hint)),
    list(x = ts(fx$x, start = c(2001, 1), frequency = 4),
         y = zoo::zoo(fx$y, zoo::as.yearqtr(2001 + (1:fx$n) / 4)),
         msg = paste0("'x' and 'y' have different time indexes: row 1 is 2001 in 'x' but 2001.25 in 'y'", hint)),
    # a daily ts counts trading days: nothing to compare with dates
    list(x = xts::xts(fx$x, days), y = ts(fx$y, start = 1, frequency = 252),
         msg = NA_character_)
  )
  for (cs in cases) {
    expect_identical(error_of(glide_shap(cs$x, cs$y, 4)), cs$msg, label = cs$msg)
  }
})

test_that("a result NA in every window gives one warning with the first cause that applies", {
  fx <- msg_fixture(n = 20L)
  holes <- fx$x
  holes[seq(1, 20, by = 2), 1] <- NA
  prefix <- "the result is NA in every window: "
  cases <- list(
    list(args = list(width = 3e8),
         msg = "the data have 20 rows, fewer than 'width' (300000000); use a 'width' of at most 20"),
    # fewer rows than width comes before min_obs above width
    list(args = list(width = 25, min_obs = 30),
         msg = "the data have 20 rows, fewer than 'width' (25); use a 'width' of at most 20"),
    list(args = list(width = 50, min_obs = 21),
         msg = "the data have 20 rows, fewer than 'min_obs' (21); use a 'min_obs' of at most 20"),
    list(args = list(width = 5, min_obs = 6),
         msg = "'min_obs' (6) is above 'width' (5), and no window holds more than 'width' rows; use a 'min_obs' of at most 5"),
    list(args = list(width = 5, weights = c(1, 0, 0, 0, 0, 0), online = FALSE),
         msg = "the 5 weights the windows use (the last 5 of 'weights') are all zero"),
    list(args = list(width = 30, weights = c(1, rep(0, 29)), min_obs = 5, online = FALSE),
         msg = "the 20 weights the windows use (the last 20 of 'weights') are all zero"),
    list(args = list(x = holes, width = 5),
         msg = "no window has 'width' (5) complete rows (rows with no NA in 'x' and 'y'), which a fit needs unless 'min_obs' is lower; the most in one window is 3"),
    list(args = list(x = holes, width = 5, min_obs = 5),
         msg = "no window has 'min_obs' (5) complete rows (rows with no NA in 'x' and 'y'); the most in one window is 3"),
    list(args = list(x = holes, width = 3, min_obs = 1),
         msg = "no window has 4 complete rows (rows with no NA in 'x' and 'y'), one per coefficient; the most in one window is 2"),
    list(args = list(y = cbind(a = replace(fx$y, 1:16, NA), b = replace(fx$y, 5:20, NA)), width = 5),
         msg = "no window has 'width' (5) complete rows (rows with no NA in 'x' and 'y'), which a fit needs unless 'min_obs' is lower; the most in one window is 4"),
    list(args = list(y = rep(2, 20), width = 5),
         msg = "in every window the regressors are collinear or the response is constant; the response is constant in every window (see ?glide_shap)")
  )
  for (cs in cases) {
    args <- modifyList(list(x = fx$x, y = fx$y), cs$args)
    got <- warnings_of(do.call(glide_shap, args))
    expect_identical(got$messages, paste0(prefix, cs$msg), label = cs$msg)
    values <- if (is.list(got$value)) unlist(got$value) else got$value
    expect_true(all(is.na(values)), label = cs$msg)
  }
  # the formula interface warns the same way
  df <- as.data.frame(cbind(fx$x, y = fx$y))
  got <- warnings_of(glide_shap(y ~ ., data = df, width = 25))
  expect_identical(got$messages, paste0(prefix, cases[[2]]$msg))
})

test_that("no all-NA warning where some window has a value or there is no response", {
  fx <- msg_fixture(n = 20L)
  # one response all NA, the other fitted
  ym <- cbind(a = replace(fx$y, 1:20, NA), b = fx$y)
  for (expr in list(quote(glide_shap(fx$x, ym, 5)),
                    quote(glide_shap(fx$x, fx$y, 20)),
                    quote(glide_shap(fx$x[, 1], fx$y, 5, intercept = FALSE)),
                    quote(glide_shap(fx$x, matrix(numeric(0), 20, 0), 5)))) {
    expect_identical(warnings_of(eval(expr))$messages, character(0),
                     label = deparse1(expr))
  }
})

test_that("the default weights cover only the rows and give the same result as full-width weights", {
  fx <- msg_fixture(n = 20L)
  routine <- function(...) .Call(tidewise:::`_tidewise_glide_shap`, ...)
  # windows shorter than width use the last weights only
  expect_identical(unrecorded(glide_shap(fx$x, fx$y, 50, min_obs = 6)),
                   routine(fx$x, fx$y, 50, rep(1, 50), TRUE, 6, TRUE, FALSE, TRUE))
  expect_identical(unrecorded(glide_shap(fx$x, fx$y, 6)),
                   routine(fx$x, fx$y, 6, rep(1, 6), TRUE, 6, TRUE, FALSE, TRUE))
  # a width of 3e8 on 20 rows must not build 3e8 weights (2.4 GB)
  gc(reset = TRUE)
  before <- gc()[2, 6]
  got <- suppressWarnings(glide_shap(fx$x, fx$y, 3e8))
  peak <- gc()[2, 6]
  expect_lt(peak - before, 50)
  expect_identical(dim(got), dim(fx$x))
})

test_that("valid odd-looking arguments pass the checks", {
  fx <- msg_fixture()
  want <- glide_shap(fx$x, fx$y, 4)
  expect_identical(glide_shap(fx$x, fx$y, 4L, min_obs = 4L), want)
  expect_identical(glide_shap(fx$x, fx$y, 4, intercept = c(flag = TRUE)), want)
  expect_identical(glide_shap(fx$x, fx$y, 4, weights = c(2L, 2L, 2L, 2L)),
                   glide_shap(fx$x, fx$y, 4, weights = c(2, 2, 2, 2)))
  # logical columns count as numbers, as in lm()
  flags <- data.frame(u = fx$x[, 1], up = fx$x[, 2] > 0)
  # 'up' is constant in some windows of 4 rows, which both calls warn about
  expect_identical(suppressWarnings(glide_shap(flags, fx$y, 4)),
                   suppressWarnings(glide_shap(data.matrix(flags), fx$y, 4)))
  # zero weights are allowed as long as some used weight is positive
  expect_false(all(is.na(glide_shap(fx$x, fx$y, 6, weights = c(0, 1, 1, 1, 1, 1),
                                    min_obs = 4, online = FALSE))))
})

test_that("weights shrinking towards the newest row get a hint that they look reversed", {
  fx <- msg_fixture()
  warnings_of <- function(expr) {
    seen <- character()
    withCallingHandlers(expr, warning = function(w) {
      seen <<- c(seen, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    seen
  }
  hint <- paste("'weights' shrink towards the newest row (by a factor of 0.8",
                "per row): the last weight belongs to the newest row of each",
                "window, so exponential decay is rev(weights)")
  online <- "'online' is only supported for equal or exponential decay 'weights'"
  cases <- list(
    list(weights = 0.8^(0:9), online = TRUE, want = c(hint, online)),
    list(weights = 0.8^(9:0), online = TRUE, want = character()),
    list(weights = 0.8^(0:9), online = FALSE, want = character()),
    list(weights = c(1, 3, 2, 5, 4, 6, 7, 8, 9, 10), online = TRUE,
         want = online)
  )
  for (cs in cases) {
    got <- warnings_of(glide_shap(fx$x, fx$y, 10, cs$weights,
                                  online = cs$online))
    expect_identical(got, cs$want, label = paste(cs$weights, collapse = " "))
  }
})

test_that("messages through a formula or the future scale-out name what their user wrote", {
  skip_if_not_installed("future.apply")
  set.seed(72)
  wide <- as.data.frame(matrix(rnorm(40 * 32), 40, 32))
  fx <- msg_fixture(n = 20L)
  frame <- data.frame(fx$x, y = fx$y)
  frame$x1[5] <- Inf
  holes <- frame
  holes$x2[seq(1, 20, by = 2)] <- NA
  cases <- list(
    list(expr = quote(glide_shap(V1 ~ ., data = wide, width = 35)), kind = "error",
         msg = "the formula has 31 regressors, but at most 30 are supported: use method = \"sample\", or make players of several columns with 'groups'"),
    list(expr = quote(glide_shap_future(as.matrix(wide[, 2:32]), wide$V1, 30)), kind = "error",
         msg = "'x' has 31 columns, but at most 30 regressors are supported: use method = \"sample\", or make players of several columns with 'groups'"),
    list(expr = quote(glide_shap(y ~ x1 + x2, data = frame, width = 5)), kind = "warning",
         msg = "'x1' has non-finite values (Inf) in 1 row (row 5); windows holding it are NA"),
    list(expr = quote(glide_shap(fx$x, replace(fx$y, 3, -Inf), 5)), kind = "warning",
         msg = "'y' has non-finite values (-Inf) in 1 row (row 3); windows holding it are NA"),
    list(expr = quote(glide_shap(y ~ x2 + x3, data = holes, width = 5)), kind = "warning",
         msg = "the result is NA in every window: no window has 'width' (5) complete rows (rows with no NA in the formula's regressors and the response), which a fit needs unless 'min_obs' is lower; the most in one window is 3")
  )
  for (cs in cases) {
    if (cs$kind == "error") {
      expect_identical(error_of(eval(cs$expr)), cs$msg, label = deparse1(cs$expr))
    } else {
      expect_identical(warnings_of(eval(cs$expr))$messages, cs$msg,
                       label = deparse1(cs$expr))
    }
  }
})

test_that("a data argument left out is named as R names a missing argument", {
  fx <- msg_fixture()
  x <- fx$x
  y <- fx$y
  cases <- list(
    list(call = quote(glide_shap(x, width = 4)), missing = "y"),
    list(call = quote(glide_shap(y = y, width = 4)), missing = "x"),
    list(call = quote(glide_lm(x, y)), missing = "width"),
    list(call = quote(glide_dominance(x, width = 4)), missing = "y")
  )
  for (cs in cases) {
    expect_identical(error_of(eval(cs$call)),
                     sprintf("argument \"%s\" is missing, with no default",
                             cs$missing),
                     label = deparse(cs$call))
  }
})
