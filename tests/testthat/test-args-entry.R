# The one registered .Call routine converts its arguments, and every error and warning reaches R with exactly the library's text, each warning once per call.

entry_error <- function(expr) {
  tryCatch({
    expr
    NA_character_
  }, error = conditionMessage)
}

# Evaluates expr, muffling its warnings; returns the value and the warnings.
entry_warnings <- function(expr) {
  caught <- list()
  value <- withCallingHandlers(expr, warning = function(w) {
    caught[[length(caught) + 1]] <<- w
    invokeRestart("muffleWarning")
  })
  list(value = value, messages = vapply(caught, conditionMessage, ""),
       calls = lapply(caught, conditionCall))
}

entry_fixture <- function(n = 12L, p = 3L, seed = 21) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  list(x = x, y = drop(x %*% seq_len(p)) + rnorm(n), n = n, p = p)
}

# The registered routine itself, with glide_shap's defaults: inputs that the
# R-level checks of glide_shap() stop first still reach the library's own
# checks this way.
routine <- function(x, y, width, weights = rep(1, width), intercept = TRUE,
                    min_obs = width, complete_obs = TRUE, mark_na = FALSE,
                    online = TRUE) {
  .Call(tidewise:::`_tidewise_glide_shap`, x, y, width, weights, intercept,
        min_obs, complete_obs, mark_na, online)
}

msg_online <- "'online' is only supported for equal or exponential decay 'weights'"
msg_complete <- "'complete_obs = FALSE' is not supported"
msg_rows <- "number of rows in 'x' must equal the number of rows in 'y'"

test_that("the number of regressor columns must lie between 1 and 20", {
  set.seed(22)
  y <- rnorm(4)
  msg_range <- "value of 'n_cols' must be between 1 and 20"
  expect_identical(entry_error(routine(matrix(numeric(0), 4, 0), y, 2)),
                   msg_range)
  # glide_shap() and glide_lm() name the argument the user wrote
  for (f in list(glide_shap, glide_lm)) {
    expect_identical(entry_error(f(matrix(numeric(0), 4, 0), y, 2)),
                     "'x' has no columns: give at least one regressor")
  }
  # glide_shap() stops 21 columns itself, with a message of its own
  expect_identical(entry_error(routine(matrix(rnorm(4 * 21), 4, 21), y, 2)),
                   msg_range)
  # twenty columns pass the range check and fail on the rows instead, before
  # a single regression is run
  expect_identical(entry_error(routine(matrix(rnorm(2 * 20), 2, 20), y, 2)),
                   msg_rows)
  expect_identical(entry_error(glide_shap(matrix(rnorm(2 * 20), 2, 20), y, 2)),
                   "'x' has 2 rows but 'y' has 4: they must have as many")
})

test_that("argument errors of the checks reach R with their exact texts", {
  fx <- entry_fixture()
  # r_msg: glide_shap() stops these in R, with the numbers involved
  cases <- list(
    list(args = list(width = 0, weights = numeric(0)),
         msg = "value of 'width' must be greater than or equal to one"),
    list(args = list(width = 3, min_obs = 0),
         msg = "value of 'min_obs' must be greater than or equal to one"),
    list(args = list(width = 5, weights = rep(1, 4)),
         msg = paste("length of 'weights' must be greater than or equal to",
                     "the number of rows in 'x' (and 'y') or 'width'"),
         r_msg = paste("'weights' has 4 elements, but the windows need 5: one",
                       "per row of the longest window, the smaller of the 12",
                       "rows and 'width' (5)")),
    list(args = list(y = fx$y[-1], width = 3), msg = msg_rows,
         r_msg = "'x' has 12 rows but 'y' has 11: they must have as many"),
    # the row check comes first
    list(args = list(y = fx$y[-1], width = 0, weights = numeric(0)),
         msg = msg_rows),
    list(args = list(y = fx$y[-1], width = 3), vector_x = TRUE,
         msg = msg_rows,
         r_msg = "'x' has 12 rows but 'y' has 11: they must have as many")
  )
  for (cs in cases) {
    args <- modifyList(list(x = if (isTRUE(cs$vector_x)) fx$x[, 1] else fx$x,
                            y = fx$y), cs$args)
    expect_identical(entry_error(do.call(routine, args)), cs$msg,
                     label = cs$msg)
    if (!is.null(cs$r_msg)) {
      expect_identical(entry_error(do.call(glide_shap, args)), cs$r_msg,
                       label = paste("glide_shap:", cs$r_msg))
    }
  }
})

test_that("scalar arguments of the wrong length or type fail in the routine's conversion", {
  fx <- entry_fixture()
  cases <- list(
    list(args = list(width = c(3, 4), weights = rep(1, 4)),
         msg = "Expecting a single value: [extent=2]."),
    list(args = list(width = 3, intercept = logical(0)),
         msg = "Expecting a single value: [extent=0]."),
    list(args = list(width = "3", weights = rep(1, 3)),
         msg = "Not compatible with requested type: [type=character; target=integer]."),
    # width is converted before weights
    list(args = list(width = c(3, 4), weights = "a"),
         msg = "Expecting a single value: [extent=2]."),
    list(args = list(width = 3, online = c(TRUE, FALSE)),
         msg = "Expecting a single value: [extent=2].")
  )
  for (cs in cases) {
    args <- c(list(x = fx$x, y = fx$y), cs$args)
    expect_identical(entry_error(do.call(routine, args)), cs$msg,
                     label = cs$msg)
  }
})

test_that("integer weights give the same result as double weights", {
  fx <- entry_fixture()
  cases <- list(
    list(weights = c(1L, 3L, 2L, 5L), online = FALSE),
    list(weights = rep(2L, 4), online = TRUE),
    list(weights = c(1L, 2L, 4L, 8L), online = TRUE)  # exponential decay
  )
  for (cs in cases) {
    got <- glide_shap(fx$x, fx$y, 4, cs$weights, online = cs$online)
    expect_identical(got, glide_shap(fx$x, fx$y, 4, as.double(cs$weights),
                                     online = cs$online))
    expect_false(all(is.na(got)))
  }
})

test_that("the library registers its twelve .Call routines and nothing else", {
  routines <- getDLLRegisteredRoutines("tidewise")
  expect_length(routines$.C, 0)
  expect_length(routines$.Fortran, 0)
  expect_length(routines$.External, 0)
  expect_identical(names(routines$.Call),
                   c("_tidewise_glide_shap", "_tidewise_glide_lm",
                     "_tidewise_glide_players", "_tidewise_glide_shap_boot",
                     "_tidewise_glide_importance", "_tidewise_weights_online",
                     "_tidewise_cov_players", "_tidewise_dress_output",
                     "_tidewise_usual_window_args", "_tidewise_with_record",
                     "_tidewise_usual_split", "_tidewise_as_split"))
  expect_identical(unname(vapply(routines$.Call, `[[`, 0L, "numParameters")),
                   c(9L, 12L, 16L, 16L, 14L, 3L, 8L, 2L, 10L, 3L, 17L, 2L))
})

test_that("the routine is found by its registered name only", {
  fx <- entry_fixture()
  # the record is added in R, after the routine
  want <- unrecorded(glide_shap(fx$x, fx$y, 4))
  # called from an environment that sees base R only, not the namespace
  outside <- new.env(parent = baseenv())
  outside$args <- list(fx$x, fx$y, 4L, rep(1, 4), TRUE, 4L, TRUE, FALSE, TRUE)
  expect_false(exists("_tidewise_glide_shap", envir = outside))
  call_by_name <- function(name, ...) {
    eval(as.call(c(quote(.Call), name, quote(args[[1]]), quote(args[[2]]),
                   outside$args[-(1:2)], list(...))),
         outside)
  }
  expect_identical(call_by_name("_tidewise_glide_shap"), want)
  expect_identical(call_by_name("_tidewise_glide_shap", PACKAGE = "tidewise"),
                   want)
  expect_identical(
    entry_error(call_by_name("glide_shap", PACKAGE = "tidewise")),
    "\"glide_shap\" not available for .Call() for package \"tidewise\""
  )
  expect_error(call_by_name("glide_shap"), "glide_shap")
  # dynamic lookup is off: symbols of the library that are not registered,
  # such as its initialisation entry, are not visible to R
  expect_false(is.loaded("R_init_tidewise", PACKAGE = "tidewise"))
  expect_true(is.loaded("_tidewise_glide_shap", PACKAGE = "tidewise"))
})

test_that("each warning of the checks is raised once per call, without a call", {
  fx <- entry_fixture()
  set.seed(23)
  ym <- cbind(fx$y, rnorm(fx$n), rnorm(fx$n))
  bad <- c(1, 3, 2, 4)  # neither equal nor exponential decay
  cases <- list(
    list(args = list(x = fx$x, y = fx$y, weights = bad, online = TRUE),
         warnings = msg_online,
         plain = list(x = fx$x, y = fx$y, weights = bad, online = FALSE)),
    list(args = list(x = fx$x, y = fx$y, complete_obs = FALSE),
         warnings = msg_complete,
         plain = list(x = fx$x, y = fx$y)),
    list(args = list(x = fx$x, y = ym, weights = bad, complete_obs = FALSE,
                     online = TRUE),
         warnings = c(msg_online, msg_complete),
         plain = list(x = fx$x, y = ym, weights = bad, online = FALSE)),
    list(args = list(x = fx$x[, 1], y = ym, weights = bad, complete_obs = FALSE,
                     online = TRUE),
         warnings = c(msg_online, msg_complete),
         plain = list(x = fx$x[, 1], y = ym, weights = bad, online = FALSE)),
    list(args = list(x = fx$x[, 1], y = fx$y, weights = bad, online = TRUE),
         warnings = msg_online,
         plain = list(x = fx$x[, 1], y = fx$y, weights = bad, online = FALSE)),
    # left out, online is what the weights allow, without a word
    list(args = list(x = fx$x[, 1], y = fx$y, weights = bad),
         warnings = character(0),
         plain = list(x = fx$x[, 1], y = fx$y, weights = bad, online = FALSE)),
    list(args = list(x = fx$x, y = fx$y, weights = bad, online = FALSE),
         warnings = character(0),
         plain = list(x = fx$x, y = fx$y, weights = bad, online = FALSE))
  )
  for (cs in cases) {
    label <- paste(c("warnings:", cs$warnings), collapse = " ")
    # glide_shap() refuses complete_obs = FALSE; the routine only warns
    fun <- if (isFALSE(cs$args$complete_obs)) routine else glide_shap
    got <- entry_warnings(do.call(fun, c(cs$args, width = 4)))
    expect_identical(got$messages, cs$warnings, label = label)
    for (call in got$calls) expect_null(call)
    # warning changes nothing in the result
    expect_identical(got$value, do.call(fun, c(cs$plain, width = 4)),
                     label = label)
  }
})

test_that("the online warning comes before the min_obs error", {
  fx <- entry_fixture()
  got <- entry_warnings(entry_error(
    routine(fx$x, fx$y, 4, c(1, 3, 2, 4), min_obs = 0)
  ))
  expect_identical(got$messages, msg_online)
  expect_identical(got$value,
                   "value of 'min_obs' must be greater than or equal to one")
})

test_that("warnings turned into errors end the call cleanly", {
  fx <- entry_fixture()
  withr::local_options(warn = 2)
  expect_identical(
    entry_error(glide_shap(fx$x, fx$y, 4, c(1, 3, 2, 4), online = TRUE)),
    paste("(converted from warning)", msg_online)
  )
  expect_identical(
    entry_error(routine(fx$x, fx$y, 4, complete_obs = FALSE)),
    paste("(converted from warning)", msg_complete)
  )
  # the library is still usable afterwards
  got <- glide_shap(fx$x, fx$y, 4)
  expect_identical(dim(got), c(fx$n, fx$p))
  expect_false(anyNA(got[4:fx$n, ]))
})

# The routine itself, so that the conversions are reached whatever glide_shap()
# checks first in R.
entry_call <- function(x, y, width = 4L, weights = rep(1, 4), intercept = TRUE,
                       min_obs = 4L, complete_obs = TRUE, mark_na = FALSE,
                       online = TRUE) {
  .Call(`_tidewise_glide_shap`, x, y, width, weights, intercept, min_obs,
        complete_obs, mark_na, online)
}

test_that("arguments are converted in order: the scalars and weights, then x and y", {
  fx <- entry_fixture()
  type_msg <- function(type, target) {
    sprintf("Not compatible with requested type: [type=%s; target=%s].", type, target)
  }
  cases <- list(
    # every scalar and the weights before x and y
    list(args = list(x = NULL, y = NULL, width = "a"),
         msg = type_msg("character", "integer")),
    list(args = list(x = NULL, y = NULL, weights = NULL, intercept = "a"),
         msg = type_msg("NULL", "double")),
    list(args = list(x = NULL, y = NULL, intercept = "a"),
         msg = type_msg("character", "logical")),
    list(args = list(x = NULL, y = NULL, min_obs = list(4)),
         msg = type_msg("list", "integer")),
    list(args = list(x = NULL, y = NULL, complete_obs = NULL),
         msg = "Expecting a single value: [extent=0]."),
    list(args = list(x = NULL, y = NULL, mark_na = c(TRUE, TRUE)),
         msg = "Expecting a single value: [extent=2]."),
    list(args = list(x = NULL, y = NULL, online = "a"),
         msg = type_msg("character", "logical")),
    # x first when either is a matrix, y first otherwise
    list(args = list(x = fx$x, y = "a"), msg = type_msg("character", "double")),
    list(args = list(x = list(1), y = matrix("a", 12, 2)),
         msg = type_msg("list", "double")),
    list(args = list(x = fx$x[, 1], y = matrix("a", 12, 2)),
         msg = type_msg("character", "double")),
    list(args = list(x = matrix(list(1), 12, 3), y = NULL),
         msg = type_msg("list", "double")),
    list(args = list(x = "a", y = NULL), msg = type_msg("NULL", "double")),
    list(args = list(x = mean, y = fx$y), msg = type_msg("closure", "double")),
    list(args = list(x = fx$x[, 1], y = new.env()),
         msg = type_msg("environment", "double"))
  )
  for (cs in cases) {
    expect_identical(entry_error(do.call(entry_call, cs$args)), cs$msg,
                     label = cs$msg)
  }
})

test_that("x and y of any atomic storage give the result of their double values, attributes kept", {
  fx <- entry_fixture()
  xi <- matrix(as.integer(round(fx$x * 10)), fx$n, fx$p,
               dimnames = list(NULL, c("a", "b", "c")))
  yi <- as.integer(round(fx$y * 10))
  xd <- xi
  storage.mode(xd) <- "double"
  yd <- as.double(yi)
  want <- entry_call(xd, yd)
  expect_identical(dimnames(want), list(NULL, c("a", "b", "c")))
  expect_identical(entry_call(xi, yi), want)
  expect_identical(entry_call(xi, complex(real = yd)), want)
  expect_identical(entry_call(xd > 0, yd > 0), entry_call((xd > 0) + 0, (yd > 0) + 0))
  # a ts series keeps its time attributes through the conversion
  ts_int <- stats::ts(yi, start = c(2000, 1), frequency = 4)
  ts_dbl <- stats::ts(yd, start = c(2000, 1), frequency = 4)
  got <- entry_call(ts_int, ts_int, width = 3L, weights = rep(1, 3), min_obs = 3L)
  expect_identical(got, entry_call(ts_dbl, ts_dbl, width = 3L,
                                   weights = rep(1, 3), min_obs = 3L))
  expect_identical(stats::tsp(got), stats::tsp(ts_dbl))
})

test_that("conversion warnings carry R's text, and as errors end the call cleanly", {
  fx <- entry_fixture()
  imaginary <- "imaginary parts discarded in coercion"
  range <- "NAs introduced by coercion to integer range"
  cases <- list(
    list(args = list(width = 4 + 1i), msg = imaginary),
    list(args = list(weights = complex(real = rep(1, 4), imaginary = 1)),
         msg = imaginary),
    list(args = list(min_obs = 3e9), msg = range),
    list(args = list(y = complex(real = fx$y, imaginary = 2)), msg = imaginary),
    list(args = list(x = matrix(complex(real = fx$x, imaginary = 1), fx$n, fx$p)),
         msg = imaginary)
  )
  want <- entry_call(fx$x, fx$y)
  for (cs in cases) {
    args <- modifyList(list(x = fx$x, y = fx$y), cs$args)
    # as a warning: one, and the call goes on with the coerced value
    got <- entry_warnings(tryCatch(do.call(entry_call, args),
                                   error = conditionMessage))
    expect_identical(got$messages, cs$msg, label = cs$msg)
    # as an error, through options(warn = 2) and through a handler
    withr::with_options(list(warn = 2), {
      expect_identical(entry_error(do.call(entry_call, args)),
                       paste("(converted from warning)", cs$msg), label = cs$msg)
    })
    expect_identical(
      tryCatch(do.call(entry_call, args), warning = conditionMessage), cs$msg,
      label = cs$msg
    )
    expect_identical(entry_call(fx$x, fx$y), want)
  }
  # a coerced response is its real part
  got <- entry_warnings(entry_call(fx$x, complex(real = fx$y, imaginary = 2)))
  expect_identical(got$value, want)
})
