# Every registered routine checks what it is given as the exported functions do, with their messages: no weights, data, flag or player number reaches the computation to give a wrong number or undefined behaviour.

routine_checks_fixture <- function() {
  set.seed(41)
  x <- matrix(rnorm(40), 20, 2, dimnames = list(NULL, c("a", "b")))
  list(x = x, y = drop(x %*% c(1, -1)) + rnorm(20))
}

# The arguments of each routine for a good call on the fixture, by name, in
# the order of its signature.
routine_calls <- function(fx) {
  window <- list(x = fx$x, y = fx$y, width = 5L, weights = rep(1, 5),
                 intercept = TRUE, min_obs = 5L, complete_obs = TRUE,
                 mark_na = FALSE, online = TRUE)
  list(
    glide_shap = list(symbol = "_tidewise_glide_shap", args = window),
    glide_players = list(symbol = "_tidewise_glide_players",
                         args = c(window, list(player_of = 1:2,
                                               rule = "shapley",
                                               value_names = NULL,
                                               player_names = NULL,
                                               sampling = NULL,
                                               row_weights = NULL,
                                               drop_dependent = FALSE))),
    glide_shap_boot = list(symbol = "_tidewise_glide_shap_boot",
                           args = c(window, list(
                             player_of = 1:2,
                             boot = c(20, 1, 0.05, 0.95, 1, 2),
                             compare = integer(0), row_weights = NULL,
                             drop_dependent = FALSE, rule = "shapley",
                             sampling = NULL))),
    glide_lm = list(symbol = "_tidewise_glide_lm",
                    args = c(window, list(x_name = "x", row_weights = NULL,
                                          drop_dependent = FALSE))),
    glide_importance = list(symbol = "_tidewise_glide_importance",
                            args = c(window, list(player_of = 1:2,
                                                  measures = "last",
                                                  player_names = NULL,
                                                  row_weights = NULL,
                                                  drop_dependent = FALSE)))
  )
}

call_routine <- function(call, changes) {
  args <- modifyList(call$args, changes, keep.null = TRUE)
  symbol <- getNativeSymbolInfo(call$symbol, PACKAGE = "tidewise")
  do.call(.Call, c(list(symbol), unname(args)))
}

error_of <- function(expr) {
  tryCatch({
    expr
    NA_character_
  }, error = conditionMessage)
}

msg_not_numeric <- function(name, kind) {
  sprintf(paste("'%s' must be numeric: a vector, matrix, ts or xts series,",
                "or data frame of numeric or logical columns, not %s"),
          name, kind)
}

test_that("every window routine refuses what glide_shap() refuses, with its message", {
  fx <- routine_checks_fixture()
  days <- structure(as.numeric(seq_len(20)), class = "Date")
  # `exported`: glide_shap() with the same change says the same
  cases <- list(
    list(changes = list(weights = c(1, 1, -1, 1, 1)), exported = TRUE,
         msg = "'weights' must not be negative (as in lm()), but element 3 is -1"),
    list(changes = list(weights = c(1, -1e-300, 1, 1, 1)), exported = TRUE,
         msg = "'weights' must not be negative (as in lm()), but element 2 is -1e-300"),
    list(changes = list(weights = c(1, 1, 1, 1, NaN)), exported = TRUE,
         msg = "'weights' must not contain NA, NaN or infinite values, but element 5 is NaN"),
    list(changes = list(weights = c(NA, 1, 1, 1, 1)), exported = TRUE,
         msg = "'weights' must not contain NA, NaN or infinite values, but element 1 is NA"),
    list(changes = list(weights = c(1, Inf, 1, 1, 1)), exported = TRUE,
         msg = "'weights' must not contain NA, NaN or infinite values, but element 2 is Inf"),
    # the first non-finite weight is named before any negative one
    list(changes = list(weights = c(-1, 1, -Inf, 1, 1)), exported = TRUE,
         msg = "'weights' must not contain NA, NaN or infinite values, but element 3 is -Inf"),
    list(changes = list(y = factor(rep(c("u", "v"), 10))), exported = TRUE,
         msg = msg_not_numeric("y", "a factor")),
    list(changes = list(x = factor(rep(c("u", "v"), 10))), exported = TRUE,
         msg = msg_not_numeric("x", "a factor")),
    list(changes = list(y = days), exported = TRUE,
         msg = msg_not_numeric("y", "a Date vector")),
    list(changes = list(intercept = NA), exported = TRUE,
         msg = "'intercept' must be TRUE or FALSE, not NA"),
    list(changes = list(mark_na = NA), exported = TRUE,
         msg = "'mark_na' must be TRUE or FALSE, not NA"),
    list(changes = list(online = NA_real_), exported = TRUE,
         msg = "'online' must be TRUE or FALSE, not NA"),
    list(changes = list(complete_obs = NA),
         msg = "'complete_obs' must be TRUE or FALSE, not NA")
  )
  calls <- routine_calls(fx)
  for (name in names(calls)) {
    for (cs in cases) {
      label <- paste(name, deparse(cs$changes))
      expect_identical(error_of(suppressWarnings(call_routine(calls[[name]], cs$changes))),
                       cs$msg, label = label)
    }
  }
  for (cs in Filter(function(cs) isTRUE(cs$exported), cases)) {
    args <- modifyList(list(x = fx$x, y = fx$y, width = 5), cs$changes)
    expect_identical(error_of(suppressWarnings(do.call(glide_shap, args))),
                     cs$msg, label = paste("glide_shap()", deparse(cs$changes)))
  }
})

test_that("the specified checks still come first: their errors before the weights'", {
  fx <- routine_checks_fixture()
  shap <- routine_calls(fx)$glide_shap
  bad <- c(1, 1, -1, 1, 1)
  expect_identical(
    error_of(call_routine(shap, list(y = fx$y[-1], width = 0L, weights = bad))),
    "number of rows in 'x' must equal the number of rows in 'y'")
  expect_identical(
    error_of(suppressWarnings(call_routine(shap, list(min_obs = 0L, weights = bad)))),
    "value of 'min_obs' must be greater than or equal to one")
  # the online warning of weights that are not a decay comes before the error
  conditions <- character()
  got <- tryCatch(withCallingHandlers(
    call_routine(shap, list(weights = c(1, NaN, 1, 1, 1))),
    warning = function(w) {
      conditions <<- c(conditions, conditionMessage(w))
      invokeRestart("muffleWarning")
    }), error = conditionMessage)
  expect_identical(conditions,
                   "'online' is only supported for equal or exponential decay 'weights'")
  expect_identical(got, "'weights' must not contain NA, NaN or infinite values, but element 2 is NaN")
})

test_that("weights of zero are allowed, and windows whose weights are all zero are NA", {
  fx <- routine_checks_fixture()
  calls <- routine_calls(fx)
  zero <- list(weights = rep(0, 5))
  split <- call_routine(calls$glide_shap, zero)
  expect_true(all(is.na(split)))
  expect_identical(dim(split), c(20L, 2L))
  players <- call_routine(calls$glide_players, zero)
  expect_true(all(is.na(players$values)))
  lm_fit <- call_routine(calls$glide_lm, zero)
  expect_true(all(is.na(lm_fit$r.squared)))
  expect_true(all(is.na(lm_fit$coefficients)))
  boot <- call_routine(calls$glide_shap_boot, zero)[[1]]
  expect_identical(dim(boot$std.error), c(20L, 2L))
  expect_true(all(is.na(boot$std.error)))
  # a zero weight among others: the windows are those lm.wfit() fits with
  # the same weights
  w <- c(0, 1, 0.5, 1, 2)
  got <- call_routine(calls$glide_lm, list(weights = w, online = FALSE))
  want <- vapply(5:20, function(t) {
    rows <- (t - 4):t
    fit <- lm.wfit(cbind(1, fx$x[rows, ]), fx$y[rows], w)
    res <- fit$residuals
    centred <- fx$y[rows] - sum(w * fx$y[rows]) / sum(w)
    1 - sum(w * res^2) / sum(w * centred^2)
  }, 0)
  expect_equal(as.vector(got$r.squared)[5:20], want, tolerance = 1e-10)
})

test_that("player numbers, pairs and sampling settings are whole numbers in range", {
  fx <- routine_checks_fixture()
  calls <- routine_calls(fx)
  msg_players <- paste("'players' must number the players 1, 2, ... in order of",
                       "their first column, and give 0 for a column in every model")
  msg_compare <- "'compare' must name two players"
  msg_sampling <- "'sampling' must give the tolerance, the most orders and the seed"
  cases <- list(
    # 2.9 used to be read as player 2
    list(call = "glide_players", changes = list(player_of = c(1, 2.9)), msg = msg_players),
    list(call = "glide_players", changes = list(player_of = c(1L, NA)), msg = msg_players),
    list(call = "glide_players", changes = list(player_of = c(1, -1)), msg = msg_players),
    list(call = "glide_players", changes = list(player_of = c(1, 3)), msg = msg_players),
    list(call = "glide_shap_boot", changes = list(player_of = c(1, 1.5)), msg = msg_players),
    list(call = "glide_shap_boot", changes = list(player_of = c(NA, 1)), msg = msg_players),
    # NA was an integer overflow once read as a player number
    list(call = "glide_shap_boot", changes = list(compare = c(NA, 1L)), msg = msg_compare),
    list(call = "glide_shap_boot", changes = list(compare = c(1.5, 2)), msg = msg_compare),
    list(call = "glide_shap_boot", changes = list(compare = c(1L, 3L)), msg = msg_compare),
    list(call = "glide_shap_boot", changes = list(compare = c(0L, 1L)), msg = msg_compare),
    list(call = "glide_players",
         changes = list(rule = "sample", sampling = c(0.01, 100.5, 1, 2)),
         msg = msg_sampling),
    list(call = "glide_players",
         changes = list(rule = "sample", sampling = c(0.01, 100, 1.25, 2)),
         msg = msg_sampling),
    list(call = "glide_players",
         changes = list(rule = "sample", sampling = c(0.01, 100, NA, 2)),
         msg = msg_sampling)
  )
  for (cs in cases) {
    expect_identical(error_of(call_routine(calls[[cs$call]], cs$changes)), cs$msg,
                     label = paste(cs$call, deparse(cs$changes)))
  }
  # the good calls go through
  expect_identical(dim(call_routine(calls$glide_players, list())$values), c(20L, 2L))
  paired <- call_routine(calls$glide_shap_boot, list(compare = c(1L, 2L)))[[1]]
  # per pair: share ahead, the two ends, the median and the standard error
  expect_identical(dim(paired$compare), c(20L, 5L))
})

test_that("the weight test's routine checks its weights, rows and width", {
  online <- getNativeSymbolInfo("_tidewise_weights_online", PACKAGE = "tidewise")
  cases <- list(
    list(args = list(c(1, NA), 10L, 2L),
         msg = "'weights' must not contain NA, NaN or infinite values, but element 2 is NA"),
    list(args = list(c(-1, -1), 10L, 2L),
         msg = "'weights' must not be negative (as in lm()), but element 1 is -1"),
    list(args = list(c(1, 1), NA, 2L),
         msg = "'n_rows' must be a single whole number of rows from 0 to 2147483647"),
    list(args = list(c(1, 1), 10L, 2.5),
         msg = "'width' must be a single whole number of rows from 1 to 2147483647"),
    list(args = list(c(1, 1), 10L, 0L),
         msg = "'width' must be a single whole number of rows from 1 to 2147483647"),
    list(args = list(c(1, 1), 10L, c(2L, 3L)),
         msg = "'n_rows' and 'width' must be single whole numbers of rows")
  )
  for (cs in cases) {
    expect_identical(error_of(do.call(.Call, c(list(online), cs$args))), cs$msg,
                     label = deparse(cs$args))
  }
  expect_true(.Call(online, c(0.25, 0.5, 1), 10L, 3L))
  expect_false(.Call(online, c(1, 0.5, 0.25), 10L, 3L))
})

test_that("the covariance routine checks its matrices, players and rule", {
  set.seed(43)
  S <- crossprod(matrix(rnorm(60), 20, 3))
  good <- list(symbol = "_tidewise_cov_players",
               args = list(matrices = array(S, c(3, 3, 1)),
                           source = matrix(numeric(0), 1, 0),
                           player_of = 1:2, rule = "shapley",
                           value_names = NULL, player_names = NULL,
                           sampling = NULL, drop_dependent = FALSE))
  msg_matrices <- paste("'matrices' must be a k x k x T double array, with a",
                        "player for each of its first k - 1 columns")
  msg_players <- paste("'players' must number the players 1, 2, ... in order of",
                       "their first column, and give 0 for a column in every model")
  cases <- list(
    list(changes = list(matrices = S), msg = msg_matrices),
    list(changes = list(matrices = array(1L, c(3, 3, 1))), msg = msg_matrices),
    list(changes = list(matrices = array(S, c(3, 3, 1)) > 0), msg = msg_matrices),
    list(changes = list(matrices = array(S[1:2, ], c(2, 3, 1))), msg = msg_matrices),
    list(changes = list(matrices = factor(1:9)), msg = msg_matrices),
    list(changes = list(player_of = 1:3), msg = msg_matrices),
    # 2.9 would be read as player 2, NA as a huge negative number
    list(changes = list(player_of = c(1, 2.9)), msg = msg_players),
    list(changes = list(player_of = c(1L, NA)), msg = msg_players),
    list(changes = list(player_of = c(1, -1)), msg = msg_players),
    list(changes = list(player_of = c(1, 3)), msg = msg_players),
    list(changes = list(source = matrix(numeric(0), 2, 0)),
         msg = "'source' must be a matrix of a row per matrix"),
    list(changes = list(rule = "banzhaf"),
         msg = paste("'rule' must be \"shapley\", \"owen\", \"dominance\" or",
                     "\"sample\"")),
    list(changes = list(drop_dependent = NA),
         msg = "'drop_dependent' must be TRUE or FALSE"),
    list(changes = list(rule = "sample", sampling = c(0.01, 100, NA, 2)),
         msg = "'sampling' must give the tolerance, the most orders and the seed")
  )
  for (cs in cases) {
    expect_identical(error_of(call_routine(good, cs$changes)), cs$msg,
                     label = deparse(cs$changes))
  }
  # the good call gives the split; a matrix with NaN or Inf is NA, not a
  # number
  s <- S[1:2, 3]
  expect_equal(sum(call_routine(good, list())$values),
               sum(solve(S[1:2, 1:2], s) * s) / S[3, 3], tolerance = 1e-12)
  for (bad in c(NaN, Inf, -Inf, NA)) {
    broken <- S
    broken[1, 3] <- broken[3, 1] <- bad
    got <- call_routine(good, list(matrices = array(broken, c(3, 3, 1))))
    expect_true(all(is.na(got$values)), label = paste("entry", bad))
  }
})

test_that("the routine that dresses joined output refuses series that do not fit the data", {
  dress <- function(value, source) {
    .Call("_tidewise_dress_output", value, source, PACKAGE = "tidewise")
  }
  days <- ts(matrix(1:8, 4, 2), start = c(2000, 1), frequency = 4)
  cases <- list(
    list(value = matrix(0, 3, 1), msg = "a series of the output has 3 rows, but the data have 4"),
    list(value = list(values = matrix(0, 4, 2), why.na = 1:4),
         msg = "the output to dress must hold double series or lists of them"),
    list(value = c(1, 2, 3, 4), msg = "a series of the output is a vector, but the data are a matrix")
  )
  for (cs in cases) {
    expect_identical(error_of(dress(cs$value, days)), cs$msg)
  }
  # what fits gets the time base of the data and keeps its column names;
  # the value given is left as it was
  given <- list(values = matrix(0, 4, 2, dimnames = list(NULL, c("a", "b"))))
  dressed <- dress(given, days)
  expect_identical(tsp(dressed$values), tsp(days))
  expect_identical(colnames(dressed$values), c("a", "b"))
  expect_null(attr(given$values, "tsp"))
})

test_that("the routine that records a call refuses a record without names and leaves its value alone", {
  record <- function(value, rec, classes = NULL) {
    .Call("_tidewise_with_record", value, rec, classes, PACKAGE = "tidewise")
  }
  series <- ts(matrix(1:6 / 2, 3, 2), start = 2000)
  classes_before <- class(series)
  cases <- list(
    list(rec = 1, msg = "'record' must be a named list"),
    list(rec = list(1), msg = "'record' must be a named list"),
    list(rec = list(a = 1, 2), msg = "'record' must be a named list"),
    list(rec = list(a = 1), classes = 1, msg = "'classes' must be a character vector or NULL")
  )
  for (cs in cases) {
    expect_identical(error_of(record(series, cs$rec, cs$classes)), cs$msg)
  }
  got <- record(series, list(response = "y", width = 3L, gone = NULL),
                c("glide_split", classes_before))
  expect_identical(attr(got, "response"), "y")
  expect_identical(tsp(got), tsp(series))
  expect_s3_class(got, "glide_split")
  expect_null(attr(series, "response"))
  expect_identical(class(series), classes_before)
})

test_that("the quick test of the window settings passes only what the full checks pass", {
  usual <- function(...) {
    a <- list(x = matrix(c(1, 2, 3, 4), 2), y = c(1, 2), width = 2,
              weights = c(1, 1), intercept = TRUE, min_obs = 2,
              complete_obs = TRUE, mark_na = FALSE, online = NULL,
              n_rows = 2L)
    changes <- list(...)
    a[names(changes)] <- changes
    do.call(.Call, c(list("_tidewise_usual_window_args"), unname(a),
                     list(PACKAGE = "tidewise")))
  }
  expect_identical(usual(), c(TRUE, FALSE))
  expect_identical(usual(x = matrix(c(1, Inf, 3, 4), 2)), c(TRUE, TRUE))
  expect_identical(usual(online = FALSE, weights = c(1, 3)), c(FALSE, FALSE))
  # anything unusual is left to the R checks, which word it
  unusual <- list(list(width = 2.5), list(width = NA_real_), list(width = 0),
                  list(width = "2"), list(min_obs = c(1, 2)),
                  list(intercept = NA), list(mark_na = 1),
                  list(complete_obs = FALSE), list(online = "yes"),
                  list(weights = 1), list(weights = c(1, NA)),
                  list(weights = c(-1, 1)), list(weights = c(1, Inf)),
                  list(weights = c(1L, 1L)), list(weights = c(4, 2, 1)),
                  list(weights = factor(c(1, 1))))
  for (cs in unusual) {
    expect_null(do.call(usual, cs), label = deparse(cs))
  }
  expect_identical(
    error_of(.Call("_tidewise_usual_window_args", 1, 1, 1, 1, TRUE, 1, TRUE,
                   FALSE, NULL, 1, PACKAGE = "tidewise")),
    "'n_rows' must be a single count of rows")
})
