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
  # the usual weights, in one sweep
  if (is.null(row_weights) && n_rows > 0 && min(weights) == max(weights)) {
    return("equal")
  }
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

# Why windows are NA, in the order the reasons are tried: the library gives
# each window of each response the code of the first that applies (its
# "why.na" series, 0 for a window with values):
#   short       the window holds fewer rows than a fit needs (the start of
#               the series, or every window when 'min_obs' exceeds 'width')
#   incomplete  it holds enough rows but too few complete ones
#   non.finite  it has enough complete rows, one of them with Inf or -Inf
#   marked      its newest row is incomplete and mark_na = TRUE
#   singular    none of these: the regressors are collinear or the response
#               is constant in it (or zero weights leave too few rows)
#   ill.conditioned  the regressors are so nearly collinear that its values
#               would not keep about 8 digits, even computed again from the
#               window's rows
na_reason_names <- c("short", "incomplete", "non.finite", "marked",
                     "singular", "ill.conditioned")
no_na_windows <- stats::setNames(integer(length(na_reason_names)),
                                 na_reason_names)
na_code <- stats::setNames(seq_along(na_reason_names), na_reason_names)

# The codes of one response's output of the library, a plain integer vector.
why_na_codes <- function(output) as.integer(unclass(output$why.na))

# How many windows are NA, by reason, from the codes of one response.
na_window_counts <- function(why) {
  counts <- tabulate(why, length(na_reason_names))
  names(counts) <- na_reason_names
  counts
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
