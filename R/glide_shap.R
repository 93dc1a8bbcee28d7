# The R face of the compiled routine. Mistakes a user can make in R are
# caught here, before .Call, with messages that name the argument; whatever
# passes reaches the library unchanged, so its own messages and warnings stay
# the ones it gives.

glide_shap <- function(x, ...) UseMethod("glide_shap")

glide_shap.default <- function(x, y, width,
                               weights = rep(1, min(NROW(x), width)),
                               intercept = TRUE, min_obs = width,
                               complete_obs = TRUE, mark_na = FALSE,
                               online = TRUE, ..., groups = NULL,
                               always = NULL, owen = FALSE,
                               method = c("exact", "sample"),
                               tolerance = 0.002, max_permutations = 2000) {
  x_label <- argument_label(substitute(x), "x")
  y_label <- argument_label(substitute(y), "y")
  check_no_dots(...)
  call <- shap_call(x, y, width, weights, intercept, min_obs, complete_obs,
                    mark_na, online, groups, always, owen, method, tolerance,
                    max_permutations, min_obs_given = !missing(min_obs),
                    labels = c(y = y_label, x = x_label))
  shap_result(shap_values(call$args, call$how), call)
}

# A call of glide_shap() in three steps, so that glide_shap_future() can run
# the middle one in blocks and still end exactly as a single call ends:
# shap_call() checks the arguments and settles how the call is computed
# (`how`, with the seed of a sampled call drawn once), shap_values() is the
# library's part on any rows and response columns of the data, and
# shap_result() makes the library's output into what glide_shap() returns.
# Whatever R adds to a result belongs in shap_result(). `min_obs_given`
# says whether the user gave min_obs, `labels` how they wrote y and x.
shap_call <- function(x, y, width, weights, intercept, min_obs, complete_obs,
                      mark_na, online, groups, always, owen, method,
                      tolerance, max_permutations, min_obs_given = TRUE,
                      labels = c(y = "y", x = "x")) {
  method <- checked_method(method)
  if (method == "sample") {
    call_args <- checked_args(x, y, width, weights, intercept, min_obs,
                              complete_obs, mark_na, online,
                              max_columns = NULL)
    how <- sample_how(call_args, groups, always, owen, tolerance,
                      max_permutations)
  } else if (wants_players(groups, always, owen)) {
    # the limit is on players, not columns: the library says it
    call_args <- checked_args(x, y, width, weights, intercept, min_obs,
                              complete_obs, mark_na, online,
                              max_columns = NULL)
    how <- players_how(call_args, groups, always, owen)
  } else {
    call_args <- checked_args(
      x, y, width, weights, intercept, min_obs, complete_obs, mark_na,
      online, max_columns = max_exact_players,
      combine = "use method = \"sample\", or make players of several columns with 'groups'")
    how <- if (NCOL(call_args$x) > max_regressors) {
      # beyond the library's table of every subset: each column its own
      # player, the Shapley value folded during the walk
      players_how(call_args, NULL, NULL, FALSE)
    } else {
      list(kind = "columns")
    }
  }
  call_args$min_obs_given <- min_obs_given
  list(args = call_args, how = how, labels = labels)
}

# The library's output for the data in `a`: per response (a list named by
# response for several), the contributions, or the players' series.
shap_values <- function(a, how) {
  if (how$kind == "columns") return(call_library(a))
  if (how$kind == "sample" && !is.matrix(a$x)) a$x <- as_x_matrix(a$x)
  call_players(a, how$players, how$rule, how$sampling)
}

# What glide_shap() returns from the library's output for the whole call:
# the values in their shape, the warnings of windows the data leave NA, and
# the record of the call.
shap_result <- function(values, call) {
  how <- call$how
  y <- call$args$y
  result <- switch(
    how$kind,
    columns = values,
    players = as_given(lapply(by_response(values, y), player_values,
                              players = how$players), y),
    sample = as_given(lapply(by_response(values, y), sampled_values,
                             players = how$players), y))
  warn_about_na(result, call$args)
  recorded(result, call$args, call$labels[["y"]], call$labels[["x"]])
}

# The arguments of one call, checked and in the form the library takes:
# data frames become numeric matrices, everything else is passed as given.
# `max_columns` is the most regressors the function allows, NULL for no limit;
# `combine` is how the message says to get below it.
checked_args <- function(x, y, width, weights, intercept, min_obs,
                         complete_obs, mark_na, online,
                         max_columns = max_regressors,
                         combine = "drop columns") {
  x <- as_numeric_input(x, "x")
  y <- as_numeric_input(y, "y")
  n_regressors <- if (is.matrix(x)) ncol(x) else 1L
  if (n_regressors == 0) {
    stop("'x' has no columns: give at least one regressor", call. = FALSE)
  }
  if (!is.null(max_columns) && n_regressors > max_columns) {
    if (call_context$formula) {
      stop(sprintf("the formula has %d regressors, but at most %d are supported: %s",
                   n_regressors, max_columns, combine), call. = FALSE)
    }
    stop(sprintf("'x' has %d columns, but at most %d regressors are supported: %s",
                 n_regressors, max_columns, combine), call. = FALSE)
  }
  check_same_index(x, y)
  check_same_rows(x, y)
  check_count(width, "width")
  check_weights(weights)
  check_weights_length(weights, NROW(x), width)
  check_flag(intercept, "intercept")
  check_count(min_obs, "min_obs")
  check_flag(complete_obs, "complete_obs")
  check_flag(mark_na, "mark_na")
  check_flag(online, "online")
  hint_reversed_weights(weights, online)
  check_thread_setting()
  # here, so that glide_shap_future() says it once before sending out blocks
  warn_if_non_finite(x, y)
  list(x = x, y = y, width = width, weights = weights, intercept = intercept,
       min_obs = min_obs, complete_obs = complete_obs, mark_na = mark_na,
       online = online)
}

call_library <- function(a, y = a$y) {
  .Call(`_tidewise_glide_shap`, a$x, y, a$width, a$weights, a$intercept,
        a$min_obs, a$complete_obs, a$mark_na, a$online)
}

# The library's limit, and that of glide_shap(), whose Shapley value is
# folded during the walk beyond it.
max_regressors <- 20L
max_exact_players <- 30L

# The thread count RcppParallel reads from RCPP_PARALLEL_NUM_THREADS at every
# parallel section (RcppParallel::setThreadOptions() sets the same variable).
# Unset or empty means the default. Anything but a whole number from 1 to
# max_threads is refused here: RcppParallel would read an out-of-range value
# as a negative or enormous count, and each backend handles that in its own
# way, from silently using another count to aborting R or dropping the work
# of threads it could not start. The library has the same limit.
max_threads <- 1024L

check_thread_setting <- function() {
  setting <- Sys.getenv("RCPP_PARALLEL_NUM_THREADS")
  if (!nzchar(setting)) return(invisible())
  digits <- grepl("^[0-9]+$", setting)
  if (digits && as.numeric(setting) >= 1 && as.numeric(setting) <= max_threads) {
    return(invisible())
  }
  stop(sprintf(paste("the environment variable RCPP_PARALLEL_NUM_THREADS is",
                     "\"%s\", but it must be a whole number of threads from 1",
                     "to %d: set it with RcppParallel::setThreadOptions(numThreads",
                     "= ), or unset it for the default"),
               setting, max_threads), call. = FALSE)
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
