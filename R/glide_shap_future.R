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
  a <- window_args(shap_limit(method, groups, always, owen), x_label = x_label)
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
  shap_result(joined_values(outcomes, layout, a$y), call)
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

# What one future is sent: its part of the data, how to compute it and how
# many of its first windows are warm-up, not its own.
block_call <- function(a, how, block) {
  if (block$split_columns) {
    a$y <- response_columns(a$y, block$from_column:block$to_column)
  }
  if (block$split_rows) {
    rows <- block$first_row:block$to_row
    a$x <- data_rows(a$x, rows)
    a$y <- data_rows(a$y, rows)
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
    value <- lapply(value, own_windows, warm_up = block$warm_up)
  }
  list(value = value, warnings = caught)
}

# The blocks' outputs as one library output for the whole call: the row
# blocks of each block of responses joined in order of their rows, then the
# responses in order of their columns, in the single-response form for a
# single response.
joined_values <- function(outcomes, layout, y) {
  by_columns <- split(seq_len(nrow(layout)), layout$from_column)
  values <- do.call(c, lapply(unname(by_columns), function(k) {
    pieces <- lapply(outcomes[k], `[[`, "value")
    if (length(pieces) == 1) return(pieces[[1]])
    lapply(seq_along(pieces[[1]]), function(z) {
      joined_rows(lapply(pieces, `[[`, z))
    })
  }))
  if (is.matrix(y) && ncol(y) != 1) {
    # the library names the responses of a call; blocks of some of them
    # are named here, as it would name them all
    if (layout$split_columns[1]) names(values) <- response_names(y)
    values
  } else {
    values[[1]]
  }
}

# Rows of the data, as the library would see them in a series of those rows
# alone: a ts series keeps its frequency and gets the times of the rows, a
# zoo or xts series is cut by its own method (which keeps the index of the
# rows).
data_rows <- function(v, rows) {
  if (inherits(v, "zoo")) {
    return(if (is.matrix(v)) v[rows, , drop = FALSE] else v[rows])
  }
  others <- attributes(v)
  others <- others[setdiff(names(others), c("dim", "dimnames", "names", "tsp"))]
  values <- unclass(v)
  values <- if (is.matrix(values)) values[rows, , drop = FALSE] else values[rows]
  period <- attr(v, "tsp")
  if (!is.null(period)) {
    # the ends of the data are kept as given, so that the joined result has
    # exactly the time base of the data
    at <- function(row) {
      if (row == 1) period[1]
      else if (row == NROW(v)) period[2]
      else period[1] + (row - 1) / period[3]
    }
    attr(values, "tsp") <- c(at(rows[1]), at(rows[length(rows)]), period[3])
  }
  attributes(values) <- c(attributes(values), others)
  values
}

# A block's output for one response without its first `warm_up` windows: a
# series, or a list of series. The attributes that run along the rows (row
# names, names, the xts index, the start of the ts time base) lose those
# rows too; the last row, and so the end of the time base, stays.
own_windows <- function(value, warm_up) {
  if (is.list(value)) {
    kept <- lapply(value, own_windows, warm_up = warm_up)
    attributes(kept) <- attributes(value)
    return(kept)
  }
  drop <- seq_len(warm_up)
  attrs <- attributes(value)
  values <- unclass(value)
  values <- if (is.null(dim(values))) as.vector(values)[-drop] else
    values[-drop, , drop = FALSE]
  attributes(values) <- NULL
  if (!is.null(attrs$dim)) attrs$dim[1] <- attrs$dim[1] - warm_up
  if (!is.null(attrs$dimnames[[1]])) {
    attrs$dimnames[1] <- list(attrs$dimnames[[1]][-drop])
  }
  if (!is.null(attrs$names)) attrs$names <- attrs$names[-drop]
  if (!is.null(attrs$index)) {
    index <- as.vector(attrs$index)[-drop]
    attributes(index) <- attributes(attrs$index)
    attrs$index <- index
  }
  if (!is.null(attrs$tsp)) {
    attrs$tsp[1] <- attrs$tsp[1] + warm_up / attrs$tsp[3]
  }
  attributes(values) <- attrs
  values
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
  attrs <- attributes(first)
  values <- lapply(pieces, function(piece) {
    values <- unclass(piece)
    if (is.null(dim(values))) as.vector(values) else {
      dimnames(values) <- NULL
      values
    }
  })
  values <- if (is.null(attrs$dim)) unlist(values) else do.call(rbind, values)
  attributes(values) <- NULL
  along <- function(get) unlist(lapply(pieces, get))
  if (!is.null(attrs$dim)) attrs$dim[1] <- as.integer(sum(vapply(pieces, NROW, 1L)))
  if (!is.null(attrs$dimnames[[1]])) {
    attrs$dimnames[1] <- list(along(function(piece) {
      attr(piece, "dimnames")[[1]]
    }))
  }
  if (!is.null(attrs$names)) {
    attrs$names <- along(function(piece) attr(piece, "names"))
  }
  if (!is.null(attrs$index)) {
    index <- along(function(piece) as.vector(attr(piece, "index")))
    attributes(index) <- attributes(attrs$index)
    attrs$index <- index
  }
  if (!is.null(attrs$tsp)) {
    # from the start of the first piece to the end of the last, which are
    # the data's own
    attrs$tsp[2] <- attr(pieces[[length(pieces)]], "tsp")[2]
  }
  attributes(values) <- attrs
  values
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
