# Scale-out over response columns with the future framework: the columns are
# split into blocks, each block is one call of the compiled routine wherever
# the user's future::plan() puts it, and the blocks are joined into exactly
# what one call on all columns returns. Arguments are checked here, once,
# before anything is sent out.

glide_shap_future <- function(x, ..., blocks = NULL) {
  if (!requireNamespace("future.apply", quietly = TRUE)) {
    stop(paste("glide_shap_future() needs the package 'future.apply'",
               "(Debian: r-cran-future.apply); install it, or call",
               "glide_shap()"), call. = FALSE)
  }
  if (inherits(x, "formula")) {
    xy <- formula_xy(x, ...)
    result <- with_formula_names(
      do.call(future_default, c(list(x = xy$x, y = xy$y), xy$args,
                                list(blocks = blocks))))
    return(relabelled(result, formula_response(xy)))
  }
  future_default(x, ..., blocks = blocks,
                 x_label = argument_label(substitute(x), "x"))
}

# `x_label` is how the caller wrote x; y, passed on in `...`, keeps its own
# expression.
future_default <- function(x, y, width, weights = rep(1, min(NROW(x), width)),
                           intercept = TRUE, min_obs = width,
                           complete_obs = TRUE, mark_na = FALSE,
                           online = TRUE, ..., blocks = NULL, x_label = "x") {
  y_label <- argument_label(substitute(y), "y")
  check_no_dots(..., fun = "glide_shap_future()")
  call_args <- checked_args(
    x, y, width, weights, intercept, min_obs, complete_obs, mark_na, online,
    combine = paste("drop columns, or call glide_shap(), which takes up to",
                    max_exact_players, "(and more with method = \"sample\" or",
                    "players of several columns in 'groups')"))
  call_args$min_obs_given <- !missing(min_obs)
  n_responses <- if (is.matrix(call_args$y)) ncol(call_args$y) else 1L
  if (is.null(blocks)) {
    # batch-scheduler backends report an unlimited number of workers
    blocks <- min(future::nbrOfWorkers(), max(n_responses, 1L))
  }
  check_count(blocks, "blocks", of = "")
  n_blocks <- min(blocks, n_responses)
  # A single response, or a single block, is one call as it stands: the
  # result then has the single-response form and no names to restore.
  column_blocks <- if (n_blocks >= 2) {
    split(seq_len(n_responses), cut(seq_len(n_responses), n_blocks,
                                    labels = FALSE))
  } else {
    list(NULL)
  }
  outcomes <- future.apply::future_lapply(
    unname(column_blocks), run_block, call_args = call_args,
    future.seed = NULL, future.packages = "tidewise"
  )
  # Every block sees the same arguments and raises the same library warnings;
  # the single call raises each once.
  for (message in unique(unlist(lapply(outcomes, `[[`, "warnings")))) {
    warning(message, call. = FALSE)
  }
  if (is.null(column_blocks[[1]])) {
    result <- outcomes[[1]]$value
  } else {
    result <- do.call(c, lapply(outcomes, `[[`, "value"))
    names(result) <- response_names(call_args$y)
  }
  warn_about_na(result, call_args)
  recorded(result, call_args, y_label, x_label)
}

# One block of response columns: the routine's value as a list of
# per-response results, and the messages of the warnings it gave.
run_block <- function(columns, call_args) {
  # the worker's own thread setting, which may differ from the caller's
  check_thread_setting()
  y <- call_args$y
  if (!is.null(columns)) y <- response_columns(y, columns)
  caught <- character(0)
  value <- withCallingHandlers(
    call_library(call_args, y),
    warning = function(w) {
      caught <<- c(caught, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  # one column gives the single-response form
  if (length(columns) == 1) value <- list(value)
  list(value = value, warnings = caught)
}

# Columns of a response matrix with every other attribute of the whole (a ts
# time base, an xts index, its class), which the routine copies to results.
response_columns <- function(y, columns) {
  block <- unclass(y)[, columns, drop = FALSE]
  others <- attributes(y)
  others <- others[setdiff(names(others), c("dim", "dimnames"))]
  attributes(block) <- c(attributes(block), others)
  block
}

# The names the routine gives per-response results.
response_names <- function(y) {
  names <- colnames(y)
  if (is.null(names)) names <- paste0("y", seq_len(ncol(y)))
  names
}
