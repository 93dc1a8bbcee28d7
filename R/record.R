# The record's details: the weights in words and the NA windows by reason
# (the record itself is made in R/result.R).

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
weights_text <- function(weights, n_rows, width, row_weights = NULL) {
  position <- position_weights_text(weights, n_rows, width)
  if (is.null(row_weights)) return(position)
  sprintf("%s, times per-row weights from %s to %s", position,
          format(min(row_weights), digits = 6),
          format(max(row_weights), digits = 6))
}

position_weights_text <- function(weights, n_rows, width) {
  n_used <- min(n_rows, width, length(weights))
  if (n_used == 0) return("none")
  used <- weights[seq.int(length(weights) - n_used + 1, length(weights))]
  if (all(used == used[1])) return("equal")
  if (n_used >= 3 && all(used > 0) &&
      weights_allow_online(used, n_used, n_used)) {
    return(sprintf("exponential, %s per row back",
                   format(used[n_used - 1] / used[n_used], digits = 6)))
  }
  sprintf("%d values from %s to %s", n_used, format(min(used), digits = 6),
          format(max(used), digits = 6))
}

# Why windows are NA, in the order the reasons are tried.
na_reason_names <- c("short", "incomplete", "non.finite", "marked",
                     "singular", "ill.conditioned")
no_na_windows <- stats::setNames(integer(length(na_reason_names)),
                                 na_reason_names)

# How many windows of response j are NA, by the first reason that applies:
#   short       the window holds fewer rows than a fit needs (the start of
#               the series, or every window when 'min_obs' exceeds 'width')
#   incomplete  it holds enough rows but too few complete ones
#   non.finite  it has enough complete rows, one of them with Inf or -Inf
#   marked      its newest row is incomplete and mark_na = TRUE
#   singular    none of these: the regressors are collinear or the response
#               is constant in it (or zero weights leave too few rows)
#   ill.conditioned  none of these either: the library found the regressors
#               so nearly collinear that its values would not keep about 8
#               digits (ill_conditioned_windows())
# The windows at the start are found from the counts alone; the data are
# read only when there are NA windows past them, as warn_why_na() does.
na_window_counts <- function(a, na, j) {
  n <- length(na)
  counts <- no_na_windows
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
  ill <- a$ill_conditioned[[j]]
  if (is.null(ill)) ill <- FALSE
  counts[["singular"]] <- sum(rest & w$candidate & !ill)
  counts[["ill.conditioned"]] <- sum(rest & w$candidate & ill)
  counts
}

# The windows of one response's library output (a series, or a list of them
# whose "r.squared" or first element tells) that the library left NaN rather
# than NA: too ill-conditioned to be computed to about 8 digits.
ill_conditioned_windows <- function(value) {
  while (is.list(value)) {
    value <- if (!is.null(value[["r.squared"]])) value[["r.squared"]] else value[[1]]
  }
  v <- unclass(value)
  if (length(dim(v)) == 2) {
    if (ncol(v) == 0) return(logical(nrow(v)))
    v <- .subset(v, seq_len(nrow(v)))
  }
  is.nan(v)
}

# The library's output with its NaN cells made NA, as every NA window reads.
nan_as_na <- function(value) {
  if (is.list(value) && !is.data.frame(value)) {
    for (k in seq_along(value)) {
      if (!is.null(value[[k]])) value[[k]] <- nan_as_na(value[[k]])
    }
    return(value)
  }
  if (!is.double(value)) return(value)
  own <- oldClass(value)
  v <- unclass(value)
  v[is.nan(v)] <- NA_real_
  class(v) <- own
  v
}

# A result with the response name of an outer call (the formula interface,
# whose default method sees the response as a value without a name): a
# single response's result and the elements of its list that carry a record.
relabelled <- function(result, response = NULL) {
  if (is.null(response) || inherits(result, "glide_responses")) return(result)
  if (inherits(result, "glide_measures")) {
    for (type in names(result)) {
      result[[type]] <- relabelled(result[[type]], response)
    }
  }
  if (inherits(result, c("glide_dominance", "glide_boot"))) {
    first <- if (inherits(result, "glide_boot")) "estimate" else "general"
    result[[first]] <- relabelled(result[[first]], response)
  }
  attr(result, "response") <- response
  result
}
