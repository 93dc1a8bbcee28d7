# What made a result, kept on it as attributes so that a result read on its
# own (printed, summarised, plotted, saved and loaded) still says which
# response it explains, over which windows and why some windows are NA.
# They are added here, in R, after the compiled call: the values, class,
# dimensions, names and time index stay exactly what the library gave.
#
#   response     the response's name: its column name, the list name of a
#                response of several, or the argument as written (as lm()
#                names a variable)
#   regressor    a single regressor given without a column name: the
#                argument as written (only then; otherwise the column names
#                say it)
#   width, min_obs   the window's rows and the fewest complete rows fitted
#   weights      the weights the windows use, described in a few words
#   na.windows   how many windows are NA, by reason (see na_window_counts())

record_names <- c("response", "regressor", "width", "weights", "min_obs",
                  "na.windows")

# A call's argument as its user wrote it: a name or an expression, deparsed
# as lm() labels its variables. A value (from do.call(), or the formula
# interface) has no name of its own and gets `fallback`.
argument_label <- function(expr, fallback) {
  # a name is by far the commonest, and as.character() is much cheaper
  if (is.name(expr)) return(as.character(expr))
  if (is.call(expr)) deparse1(expr) else fallback
}

# The result (or list of results, one per response) with the record of the
# call `a` (checked_args()) on it. `response` labels a single response that
# has no column name, `regressor` a single regressor without one. A result
# recorded before is recorded afresh: the outer function of a call that
# goes through another (the formula interface, the bootstrap) knows best
# what its user wrote.
recorded <- function(result, a, response = "y", regressor = "x") {
  weights <- weights_text(a$weights, NROW(a$x), a$width)
  x_label <- if (is.null(colnames(a$x))) regressor else NULL
  one <- function(values, response_name, j) {
    for (name in record_names) attr(values, name) <- NULL
    attr(values, "response") <- response_name
    if (is.null(colnames(values)) && NCOL(values) == 1 && !is.null(x_label)) {
      attr(values, "regressor") <- x_label
    }
    attr(values, "width") <- as.integer(a$width)
    attr(values, "weights") <- weights
    attr(values, "min_obs") <- as.integer(a$min_obs)
    attr(values, "na.windows") <- na_window_counts(a, window_is_na(values), j)
    values
  }
  if (is.list(result)) {
    for (j in seq_along(result)) {
      result[[j]] <- one(result[[j]], names(result)[j], j)
    }
    return(result)
  }
  y_names <- colnames(a$y)
  one(result, if (length(y_names) == 1) y_names else response, 1L)
}

# The record's attributes of `values`, and `values` without them.
record_of <- function(values) {
  kept <- lapply(record_names, function(name) attr(values, name))
  names(kept) <- record_names
  kept[!vapply(kept, is.null, NA)]
}

# Which windows of one response's result are NA: a window that is NA is NA
# for every regressor, so one column tells.
# The column is read without unclass() or a class's `[`, which would copy
# the whole result of a long series.
window_is_na <- function(values) {
  if (length(dim(values)) != 2) return(is.na(unclass(values)))
  if (ncol(values) == 0) return(rep(TRUE, nrow(values)))
  is.na(.subset(values, seq_len(nrow(values))))
}

# The weights the windows use (the last min(rows, width) of them) in a few
# words: "equal", "exponential, 0.99 per row back" (each row weighs that
# much of the row after it, as the online update reads them) or their count
# and range.
weights_text <- function(weights, n_rows, width) {
  n_used <- min(n_rows, width, length(weights))
  if (n_used == 0) return("none")
  used <- weights[seq.int(length(weights) - n_used + 1, length(weights))]
  if (all(used == used[1])) return("equal")
  if (n_used >= 3 && all(used > 0)) {
    back <- used[-n_used] / used[-1]
    if (all(abs(back - back[1]) <= 2^-26 * back[1])) {
      return(sprintf("exponential, %s per row back",
                     format(back[1], digits = 6)))
    }
  }
  sprintf("%d values from %s to %s", n_used, format(min(used), digits = 6),
          format(max(used), digits = 6))
}

# Why windows are NA, in the order the reasons are tried.
na_reason_names <- c("short", "incomplete", "non.finite", "marked",
                     "singular")

# How many windows of response j are NA, by the first reason that applies:
#   short       the window holds fewer rows than a fit needs (the start of
#               the series, or every window when 'min_obs' exceeds 'width')
#   incomplete  it holds enough rows but too few complete ones
#   non.finite  it has enough complete rows, one of them with Inf or -Inf
#   marked      its newest row is incomplete and mark_na = TRUE
#   singular    none of these: the regressors are collinear or the response
#               is constant in it (or zero weights leave too few rows)
# The windows at the start are found from the counts alone; the data are
# read only when there are NA windows past them, as warn_why_na() does.
na_window_counts <- function(a, na, j) {
  n <- length(na)
  counts <- stats::setNames(integer(length(na_reason_names)),
                            na_reason_names)
  if (n == 0) return(counts)
  # the short windows are counted on their own, so that a long series with
  # no other NA window needs no series-long temporaries
  n_short <- short_windows(a, n)
  counts[["short"]] <- sum(na[seq_len(n_short)])
  if (sum(na) == counts[["short"]]) return(counts)
  rest <- na & seq_len(n) > n_short
  y <- unclass(a$y)
  y <- if (is.matrix(y)) y[, j] else as.vector(y)
  one <- a
  one$y <- y
  w <- na_windows(one, list(na), "shap")
  x <- unclass(a$x)
  if (!is.matrix(x)) x <- matrix(x)
  complete <- rowSums(is.na(x)) == 0 & !is.na(y)
  needed <- max(a$min_obs, NCOL(a$x) + a$intercept)
  enough <- window_sums(complete, a$width) >= needed
  counts[["incomplete"]] <- sum(rest & !enough)
  counts[["non.finite"]] <- sum(rest & enough & !w$clean)
  counts[["marked"]] <- sum(rest & w$clean & !w$candidate)
  counts[["singular"]] <- sum(rest & w$candidate)
  counts
}

# A recorded result with the labels of an outer call: `response` for a
# single response (a list's elements keep their names), `regressor` where a
# single regressor without a column name was labelled.
relabelled <- function(result, response = NULL, regressor = NULL) {
  if (is.list(result)) {
    for (j in seq_along(result)) {
      result[[j]] <- relabelled(result[[j]], NULL, regressor)
    }
    return(result)
  }
  if (!is.null(response)) attr(result, "response") <- response
  if (!is.null(regressor) && !is.null(attr(result, "regressor"))) {
    attr(result, "regressor") <- regressor
  }
  result
}
