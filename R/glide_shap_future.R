# Scale-out with the future framework: the call is split into blocks of
# response columns and, when there are more blocks than responses, of rows;
# each block is one library call wherever the user's future::plan() puts it,
# and the blocks are joined into what one call on all the data returns.
# Arguments are checked here, once, before anything is sent out; the joined
# output is finished by the same R code as a single call's (shap_result()).

glide_shap_future <- function(x, ..., blocks = NULL) {
  if (!requireNamespace("future.apply", quietly = TRUE)) {
    stop(paste("glide_shap_future() needs the package 'future.apply'",
               "(Debian: r-cran-future.apply); install it, or call",
               "glide_shap()"), call. = FALSE)
  }
  if (inherits(x, "formula")) {
    xy <- formula_xy(x, ...)
    result <- formula_call(future_default, xy, blocks = blocks)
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
                           online = NULL, ..., row_weights = NULL,
                           singular = c("drop", "na"),
                           groups = NULL, always = NULL,
                           owen = FALSE, method = c("exact", "sample"),
                           tolerance = 0.002, max_permutations = 2000,
                           blocks = NULL, x_label = "x") {
  check_no_dots(..., fun = "glide_shap_future()")
  method <- checked_method(method)
  a <- window_args(shap_limit(method, groups, always, owen), x_label = x_label,
                   min_obs_given = !missing(min_obs))
  call <- shap_call(a, groups, always, owen, method, tolerance,
                    max_permutations)
  a <- call$args
  n_responses <- if (is.matrix(a$y)) ncol(a$y) else 1L
  if (is.null(blocks)) {
    # batch-scheduler backends report an unlimited number of workers: there
    # the rows are split only when `blocks` asks for it
    workers <- future::nbrOfWorkers()
    blocks <- if (is.finite(workers)) workers else max(n_responses, 1L)
  }
  check_count(blocks, "blocks", of = "")
  layout <- block_layout(NROW(a$x), n_responses, a$width, blocks)
  # each future is sent its own rows and columns, not the whole data
  calls <- lapply(seq_len(nrow(layout)), function(k) {
    block_call(a, call$how, layout[k, ])
  })
  outcomes <- tryCatch(
    future.apply::future_lapply(
      calls, run_block, future.seed = NULL, future.packages = "tidewise"
    ),
    FutureError = refuse_dead_worker
  )
  # Every block sees the same arguments and raises the library's warnings
  # about them; the single call raises each once.
  for (message in unique(unlist(lapply(outcomes, `[[`, "warnings")))) {
    warning(message, call. = FALSE)
  }
  shap_result(joined_values(outcomes, layout, a), call)
}

# A worker of a cluster plan that died (killed, out of memory) is not
# started again: every later future sent to it fails, with an error about a
# connection (future's "failed to call grmall()") that does not say what to
# do. The plan works again once it is set again.
refuse_dead_worker <- function(e) {
  if (grepl("worker", conditionMessage(e), fixed = TRUE)) {
    stop("a worker of the future plan died: set the plan again with future::plan()",
         call. = FALSE)
  }
  stop(e)
}

# The blocks of a call, one row each: the response columns (`from_column`
# to `to_column`), the rows whose windows it returns (`from_row` to
# `to_row`), the first row it is given (`width - 1` rows earlier, for the
# windows of its first rows) and its place among the row blocks. Up to
# `blocks` blocks: the responses are split first, into at most one block per
# response, and each block of responses into `blocks %/% column blocks`
# blocks of rows (at most one per row).
block_layout <- function(n_rows, n_responses, width, blocks) {
  n_columns <- max(min(blocks, n_responses), 1L)
  # with no response there is nothing to compute, in any number of blocks
  n_row_blocks <- if (n_responses == 0) 1L else
    max(min(blocks %/% n_columns, n_rows), 1L)
  column_from <- floor((seq_len(n_columns) - 1) * n_responses / n_columns) + 1
  column_to <- c(column_from[-1] - 1, n_responses)
  row_from <- floor((seq_len(n_row_blocks) - 1) * n_rows / n_row_blocks) + 1
  row_to <- c(row_from[-1] - 1, n_rows)
  layout <- expand.grid(row_block = seq_len(n_row_blocks),
                        column_block = seq_len(n_columns))
  data.frame(
    from_column = as.integer(column_from[layout$column_block]),
    to_column = as.integer(column_to[layout$column_block]),
    from_row = as.integer(row_from[layout$row_block]),
    to_row = as.integer(row_to[layout$row_block]),
    first_row = as.integer(pmax(1, row_from[layout$row_block] - (width - 1))),
    row_block = layout$row_block,
    split_columns = n_columns > 1,
    split_rows = n_row_blocks > 1
  )
}

# What one future is sent: its part of the data, as plain numbers with
# their column names, how to compute it and how many of its first windows
# are warm-up, not its own. The time index and row names stay here: the
# joined output gets them from the whole data (dressed_output()).
block_call <- function(a, how, block) {
  rows <- block$first_row:block$to_row
  a$x <- plain_rows(a$x, rows)
  a$y <- plain_rows(a$y, rows)
  if (block$split_columns) {
    a$y <- a$y[, block$from_column:block$to_column, drop = FALSE]
  }
  if (block$split_rows) {
    if (!is.null(a$row_weights)) a$row_weights <- a$row_weights[rows]
    if (how$kind == "sample") {
      # The orders of a window are drawn from a stream keyed by the call's
      # seed and the window's row: the block says where its rows start, so
      # that its windows draw the orders of the single call.
      how$sampling <- c(how$sampling, 1, block$first_row - 1)
    }
  }
  list(args = a, how = how, warm_up = block$from_row - block$first_row)
}

# Rows of the data as a plain matrix with its column names, or a plain
# vector.
plain_rows <- function(v, rows) {
  values <- unclass(v)
  if (is.matrix(values)) {
    plain <- values[rows, , drop = FALSE]
    attributes(plain) <- list(dim = dim(plain),
                              dimnames = list(NULL, colnames(values)))
    plain
  } else {
    as.vector(values)[rows]
  }
}

# One block: the library's output per response (a list, one element per
# response column of the block) for the block's own windows, and the
# messages of the warnings it gave.
run_block <- function(block) {
  caught <- character(0)
  value <- withCallingHandlers(
    shap_values(block$args, block$how),
    warning = function(w) {
      caught <<- c(caught, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  value <- by_response(value, block$args$y)
  if (block$warm_up > 0) {
    value <- lapply(value, without_rows, drop = seq_len(block$warm_up))
  }
  list(value = value, warnings = caught)
}

# The blocks' outputs as one library output for the whole call: the row
# blocks of each block of responses joined in order of their rows, then the
# responses in order of their columns, in the single-response form for a
# single response, dressed with the data's names and time index.
joined_values <- function(outcomes, layout, a) {
  by_columns <- split(seq_len(nrow(layout)), layout$from_column)
  values <- do.call(c, lapply(unname(by_columns), function(k) {
    pieces <- lapply(outcomes[k], `[[`, "value")
    if (length(pieces) == 1) return(pieces[[1]])
    lapply(seq_along(pieces[[1]]), function(z) {
      joined_rows(lapply(pieces, `[[`, z))
    })
  }))
  y <- a$y
  if (is.matrix(y) && ncol(y) != 1) {
    # the library names the responses of a call; blocks of some of them
    # are named here, as it would name them all
    if (layout$split_columns[1]) names(values) <- response_names(y)
  } else {
    values <- values[[1]]
  }
  .Call(`_tidewise_dress_output`, values, a$x)
}

# A block's output for one response (a series, or a list of series) without
# the rows `drop`.
without_rows <- function(value, drop) {
  if (is.list(value)) {
    kept <- lapply(value, without_rows, drop = drop)
    attributes(kept) <- attributes(value)
    return(kept)
  }
  if (is.matrix(value)) value[-drop, , drop = FALSE] else value[-drop]
}

# Consecutive pieces of one response's output, in order of their rows, as
# one: a series, or a list of series.
joined_rows <- function(pieces) {
  first <- pieces[[1]]
  if (is.list(first)) {
    joined <- lapply(seq_along(first), function(k) {
      joined_rows(lapply(pieces, `[[`, k))
    })
    attributes(joined) <- attributes(first)
    return(joined)
  }
  if (is.matrix(first)) do.call(rbind, pieces) else unlist(pieces)
}

# The names the routine gives per-response results.
response_names <- function(y) {
  names <- colnames(y)
  if (is.null(names)) names <- paste0("y", seq_len(ncol(y)))
  names
}
