# The R face of the compiled routine. Mistakes a user can make in R are
# caught here, before .Call, with messages that name the argument; whatever
# passes reaches the library unchanged, so its own messages and warnings stay
# the ones it gives.

glide_shap <- function(x, ...) UseMethod("glide_shap")

glide_shap.default <- function(x, y, width,
                               weights = rep(1, min(NROW(x), width)),
                               intercept = TRUE, min_obs = width,
                               complete_obs = TRUE, mark_na = FALSE,
                               online = NULL, ..., row_weights = NULL,
                               singular = c("drop", "na"),
                               groups = NULL, always = NULL, owen = FALSE,
                               method = c("exact", "sample"),
                               tolerance = 0.002, max_permutations = 2000) {
  if (...length() > 0) check_no_dots(...)
  # The usual call, in one step of the library when its quick test finds
  # nothing that R would check, convert or say (a small call spends more
  # time in R's function calls than in the computation); anything else
  # goes through the steps below, which give the same result. The default
  # weights are worked out from width, which must be a count first.
  split <- if (is_count(width)) {
    .Call(`_tidewise_usual_split`, x, y, width, weights, intercept, min_obs,
          complete_obs, mark_na, online, row_weights, singular, groups,
          always, owen, method, argument_label(substitute(y), "y"),
          usual_split_words)
  }
  if (!is.null(split)) {
    if (!is.list(split)) return(split)
    # the reasons of its NA windows, which R words
    a <- window_args(exact_column_limit, min_obs_given = !missing(min_obs))
    warn_about_na(split[2], list(attr(split[[1]], "na.windows")), a)
    return(split[[1]])
  }
  method <- checked_method(method)
  a <- window_args(shap_limit(method, groups, always, owen),
                   min_obs_given = !missing(min_obs))
  call <- shap_call(a, groups, always, owen, method, tolerance,
                    max_permutations)
  shap_result(shap_values(call$args, call$how), call)
}

# The most regressors glide_shap() takes for a call, and how its message
# says to get below it: the exact split of single columns has a limit, a
# split among players has the library's limit on players, which it says.
shap_limit <- function(method, groups, always, owen) {
  if (method == "sample" || wants_players(groups, always, owen)) {
    return(no_column_limit)
  }
  exact_column_limit
}

# The library's limit, and that of glide_shap(), whose Shapley value is
# folded during the walk beyond it.
max_regressors <- 20L
max_exact_players <- 30L

# The window arguments of the function that calls this, checked once for
# every exported function and put in the form the library takes: x, y,
# width, weights, intercept, min_obs, complete_obs, mark_na, online and, where
# the function has them, row_weights and singular are read from its frame,
# with how its user wrote x and y (`x_label` when the caller knows better).
# `limit` is shap_limit()'s; `min_obs_given` says whether the call gave
# min_obs (its messages then name it). Data frames become numeric matrices,
# everything else is passed as given.
#
# Each check runs in full only where the quick test of the usual case fails,
# and the frame is read with `[[`, which forces its promises: a small call
# spends more time in R's function calls than in the library.
window_args <- function(limit = no_column_limit, x_label = NULL,
                        min_obs_given = TRUE, frame = parent.frame()) {
  # the default weights are worked out from width: it is checked first
  width <- frame[["width"]]
  if (!is_count(width)) check_count(width, "width")
  x <- frame[["x"]]
  y <- frame[["y"]]
  if (!numeric_as_given(x)) x <- as_numeric_input(x, "x")
  if (!numeric_as_given(y)) y <- as_numeric_input(y, "y")
  n_regressors <- if (is.matrix(x)) ncol(x) else 1L
  if (n_regressors == 0) {
    stop("'x' has no columns: give at least one regressor", call. = FALSE)
  }
  if (!is.null(limit$max_columns) && n_regressors > limit$max_columns) {
    stop_too_many_columns(n_regressors, limit)
  }
  if (is.object(x) && is.object(y)) check_same_index(x, y)
  n_rows <- if (is.null(dim(x))) length(x) else nrow(x)
  if (n_rows != (if (is.null(dim(y))) length(y) else nrow(y))) {
    check_same_rows(x, y)
  }
  weights <- frame[["weights"]]
  intercept <- frame[["intercept"]]
  min_obs <- frame[["min_obs"]]
  complete_obs <- frame[["complete_obs"]]
  mark_na <- frame[["mark_na"]]
  online <- frame[["online"]]
  quick <- .Call(`_tidewise_usual_window_args`, x, y, width, weights,
                 intercept, min_obs, complete_obs, mark_na, online, n_rows)
  if (is.null(quick)) {
    online <- checked_window_settings(x, y, n_rows, width, weights, intercept,
                                      min_obs, complete_obs, mark_na, online)
  } else {
    online <- quick[1]
    # here, so that glide_shap_future() says it once before sending out blocks
    if (quick[2]) warn_if_non_finite(x, y)
  }
  row_weights <- frame[["row_weights"]]
  if (!is.null(row_weights) ||
      (length(weights) == n_rows && n_rows > width)) {
    row_weights <- checked_row_weights(row_weights, n_rows, weights, width)
  }
  singular <- frame[["singular"]]
  drop_dependent <- checked_singular(singular) == "drop"
  if (is.null(x_label)) x_label <- argument_label(substitute(x, frame), "x")
  a <- list(x = x, y = y, width = width, weights = weights,
            intercept = intercept, min_obs = min_obs,
            complete_obs = complete_obs, mark_na = mark_na, online = online,
            row_weights = row_weights, drop_dependent = drop_dependent,
            min_obs_given = min_obs_given,
            labels = c(y = argument_label(substitute(y, frame), "y"),
                       x = x_label))
  if (!is.matrix(x)) {
    a$single <- kind_of(x)
    a$x <- as_column(x, x_label, y)
  }
  a
}

# The window's settings checked one by one, with the message of the first
# that is wrong, where the library's quick test of their usual form fails:
# whether the windows update online (left out, whatever the weights allow,
# without a warning).
checked_window_settings <- function(x, y, n_rows, width, weights, intercept,
                                    min_obs, complete_obs, mark_na, online) {
  check_weights(weights)
  if (length(weights) < min(n_rows, width)) {
    check_weights_length(weights, n_rows, width)
  }
  if (!is_flag(intercept)) check_flag(intercept, "intercept")
  if (!is_count(min_obs)) check_count(min_obs, "min_obs")
  if (!is_flag(complete_obs)) check_flag(complete_obs, "complete_obs")
  if (!complete_obs) {
    stop(paste("'complete_obs = FALSE' is not supported: every window is",
               "fitted on its complete rows; leave 'complete_obs' out"),
         call. = FALSE)
  }
  if (!is_flag(mark_na)) check_flag(mark_na, "mark_na")
  if (!is.null(online) && !is_flag(online)) check_flag(online, "online")
  if (length(weights) >= 3 && weights[1] > weights[length(weights)]) {
    hint_reversed_weights(weights, !isFALSE(online))
  }
  if (is.null(online)) online <- weights_allow_online(weights, n_rows, width)
  if (holds_infinite(x) || holds_infinite(y)) warn_if_non_finite(x, y)
  online
}

# The quick test of the usual x or y: numbers (a plain vector or matrix, or
# a ts series) that need no conversion. A zoo or xts series with a "tsp" left
# over from the ts it was made from needs as_numeric_input() to drop it.
numeric_as_given <- function(value) {
  is.numeric(value) &&
    !(any(oldClass(value) == "zoo") && !is.null(attr(value, "tsp")))
}

# Where a function's regressors have no limit, and the message of one that
# has: the exact split of single columns has a limit, a split among players
# the library's limit on players, which it says.
no_column_limit <- list(max_columns = NULL)
exact_column_limit <- list(
  max_columns = max_exact_players,
  combine = "use method = \"sample\", or make players of several columns with 'groups'")

stop_too_many_columns <- function(n_regressors, limit) {
  combine <- if (is.null(limit$combine)) "drop columns" else limit$combine
  if (call_context$formula) {
    stop(sprintf("the formula has %d regressors, but at most %d are supported: %s",
                 n_regressors, limit$max_columns, combine), call. = FALSE)
  }
  stop(sprintf("'x' has %d columns, but at most %d regressors are supported: %s",
               n_regressors, limit$max_columns, combine), call. = FALSE)
}

# A single regressor given as a vector, as the one-column matrix of the same
# kind of series, its column named as the regressor was written: a single
# regressor gives the same one-column result whichever way it comes. A plain
# vector beside a time series y takes y's time index, as its rows are y's.
as_column <- function(x, label, y) {
  if (!is_series(x) && is_series(y)) {
    column <- if (is.matrix(y)) y[, 1, drop = FALSE] else as_column(y, label, NULL)
    column[] <- as.vector(x)
    dimnames(column) <- list(rownames(column), label)
    return(column)
  }
  attrs <- attributes(x)
  rows <- attrs$names
  attrs$names <- NULL
  column <- as.vector(x)
  attributes(column) <- attrs
  dim(column) <- c(length(x), 1L)
  dimnames(column) <- list(rows, label)
  column
}

is_series <- function(value) inherits(value, c("ts", "zoo"))

# A call of glide_shap() in three steps, so that glide_shap_future() can run
# the middle one in blocks and still end exactly as a single call ends:
# shap_call() settles how the checked call `a` is computed (`how`, with the
# seed of a sampled call drawn once), shap_values() is the library's part on
# any rows and response columns of the data, and shap_result() makes the
# library's output into what glide_shap() returns. Whatever R adds to a
# result belongs in shap_result().
shap_call <- function(a, groups, always, owen, method, tolerance,
                      max_permutations) {
  how <- if (method == "sample") {
    sample_how(a, groups, always, owen, tolerance, max_permutations)
  } else if (wants_players(groups, always, owen)) {
    players_how(a, groups, always, owen)
  } else if (ncol(a$x) > max_regressors || !is.null(a$row_weights)) {
    # beyond the library's table of every subset, or with weights per row,
    # which only the players' routine takes: each column its own player, the
    # Shapley value folded during the walk
    players_how(a, NULL, NULL, FALSE)
  } else {
    list(kind = "columns", rule = split_rule(method, owen))
  }
  list(args = a, how = how)
}

# The library's output for the data in `a`: per response (a list named by
# response for several), the players' series. The split of single columns
# is the players' routine's too, each column its own player: it gives the
# library's values to the bit, says why each NA window is NA, and drops
# dependent columns where the call asks for it.
shap_values <- function(a, how) {
  if (how$kind == "columns") how$players <- column_players(a$x)
  call_players(a, how$players, how$rule, how$sampling)
}

column_players <- function(x) {
  list(player_of = seq_len(ncol(x)), player_names = NULL,
       value_names = dimnames(x)[[2L]])
}

# What glide_shap() returns from the library's output for the whole call:
# the values of every response as its split, the warnings of windows the
# data leave NA, and the record of the call.
shap_result <- function(values, call) {
  a <- call$args
  split <- split_values_of(values, call)
  a$dropped <- split$dropped
  finished(split$values, a, a$labels[["y"]], as_split, split$why)
}

# The library's output for the whole call as each response's split values
# (with their attributes, before the record), why each window is NA and
# how many of its windows dropped dependent columns: what
# glide_importance() takes of the split too.
split_values_of <- function(values, call) {
  how <- call$how
  y <- call$args$y
  if (!is.matrix(y) || ncol(y) == 1) {
    # a single response, the usual call, without three passes of lapply()
    return(list(values = list(split_values_of_one(values, how)),
                why = list(why_na_codes(values)),
                dropped = list(dropped_windows(values))))
  }
  list(values = lapply(values, split_values_of_one, how = how),
       why = lapply(values, why_na_codes),
       dropped = lapply(values, dropped_windows))
}

# The split of one response from its library output.
split_values_of_one <- function(output, how) {
  switch(how$kind,
         columns = output$values,
         players = player_values(output, how$players),
         sample = sampled_values(output, how$players))
}

# How many windows of one response's library output dropped dependent
# columns (0 from a routine that never does).
dropped_windows <- function(output) {
  if (is.list(output) && !is.null(output$dropped)) {
    as.integer(sum(output$dropped, na.rm = TRUE))
  } else 0L
}

# Arguments that match none of the method's formals end up in `...`, where
# they would otherwise be dropped without a word. `topic` is the help page
# the message points to.
check_no_dots <- function(..., fun = "glide_shap()", topic = "glide_shap") {
  if (...length() == 0) return(invisible())
  given <- names(list(...))
  if (is.null(given)) given <- rep("", ...length())
  named <- given[nzchar(given)]
  if (length(named) > 0) {
    stop(sprintf("%s has no argument %s; see ?%s", fun,
                 and_list(sprintf("'%s'", named)), topic), call. = FALSE)
  }
  stop(sprintf(paste("%s was given %d %s too many; it takes x, y, width,",
                     "weights, intercept, min_obs, complete_obs, mark_na and",
                     "online"), fun, length(given),
               if (length(given) == 1) "argument" else "arguments"),
       call. = FALSE)
}
