# Why windows are NA, told in R. The library says why each window is NA
# (R/record.R); what a message adds to that (which columns are constant in
# the singular windows, the most complete rows a window holds) is found here
# from the data, with running counts over the rows, so that the cost stays
# that of a few passes over x and y whatever the width, and only when a
# message is given.

# Inf and -Inf are not missing values: the windows use a row holding one, and
# its sums make every window that holds it NA. Said once per call, before the
# library runs (so once for all blocks of glide_shap_future()), with the rows
# to look at.
warn_if_non_finite <- function(x, y) {
  parts <- c(non_finite_parts(x, "x"), non_finite_parts(y, "y"))
  if (length(parts) == 0) return(invisible())
  warning(sprintf("%s; windows holding %s are NA",
                  paste(parts, collapse = "; "),
                  if (length(parts) == 1) "it" else "them"), call. = FALSE)
}

non_finite_parts <- function(value, name) {
  values <- unclass(value)
  # only doubles can hold Inf
  if (!is.double(values) || !holds_infinite(values)) return(character(0))
  if (!is.matrix(values)) values <- matrix(values)
  labels <- column_labels(value, name, qualified = TRUE)
  parts <- character(0)
  for (k in which(colSums(is.infinite(values)) > 0)) {
    rows <- which(is.infinite(values[, k]))
    signs <- c("Inf", "-Inf")[c(any(values[rows, k] > 0),
                                any(values[rows, k] < 0))]
    parts <- c(parts, sprintf("%s has non-finite values (%s) in %s",
                              labels[k], paste(signs, collapse = " and "),
                              rows_text(rows)))
  }
  parts
}

# Whether any value is Inf or -Inf: for long data from the smallest and
# largest, without a copy of the data (all NA gives Inf and -Inf, no
# infinite value).
holds_infinite <- function(values) {
  # only doubles can hold Inf
  if (length(values) == 0 || !is.double(values)) return(FALSE)
  if (is.object(values)) values <- unclass(values)
  # a short series is swept at once; a long one without a series-long copy
  if (length(values) <= 1e5) return(any(is.infinite(values)))
  # only values that are all NA make min() and max() warn; catching that
  # costs more than the whole test on small data
  if (anyNA(values)) {
    smallest <- suppressWarnings(min(values, na.rm = TRUE))
    largest <- suppressWarnings(max(values, na.rm = TRUE))
  } else {
    smallest <- min(values)
    largest <- max(values)
  }
  largest == Inf || smallest == -Inf
}

# "1 row (row 500)", "3 rows (rows 5, 9 and 12)", and past five rows the
# first five and how many more.
rows_text <- function(rows) {
  n <- length(rows)
  shown <- count_text(rows[seq_len(min(n, 5))])
  if (n > 5) shown <- c(shown, sprintf("%s more", count_text(n - 5)))
  unit <- if (n == 1) "row" else "rows"
  sprintf("%s %s (%s %s)", count_text(n), unit, unit, and_list(shown))
}

# How messages name the columns of x or y: "'x'" for a vector, else by name
# ("'x' column 'SMI'", or just "'SMI'" when not qualified) or, without one,
# by number ("'x' column 2").
column_labels <- function(value, name, qualified) {
  values <- unclass(value)
  if (!is.matrix(values)) return(input_label(name))
  given <- colnames(values)
  if (is.null(given)) given <- rep("", ncol(values))
  named <- !is.na(given) & nzchar(given)
  # a formula's columns are known by their names alone
  qualified <- qualified && !call_context$formula
  by_name <- if (qualified) sprintf("'%s' column '%s'", name, given) else sprintf("'%s'", given)
  ifelse(named, by_name, sprintf("'%s' column %d", name, seq_len(ncol(values))))
}

# Why a window with enough complete rows is NA, by the function whose result
# it is: a response that is constant in a window leaves glide_shap() without
# an R-squared to split, while glide_lm() still gives its coefficients.
na_reasons <- list(
  shap = list(reason = "the regressors are collinear or the response is constant",
              response = TRUE, topic = "glide_shap"),
  lm = list(reason = "the regressors are collinear", response = FALSE,
            topic = "glide_lm")
)

# Singular windows after a call that gave a value somewhere: NA although
# they have enough complete rows, hold no Inf or -Inf and are not marked,
# because the regressors are collinear or the response is constant in them.
# Said once per call, with the columns that are constant there.
warn_why_na <- function(why, a, model = "shap") {
  n_used <- min(NROW(a$x), a$width)
  # a zero weight takes a row out of the fit without making it incomplete,
  # so the columns constant on the complete rows would not explain such
  # windows
  if (any(a$weights[seq.int(length(a$weights) - n_used + 1, length(a$weights))] == 0)) {
    return(invisible())
  }
  w <- singular_windows(why, a, model)
  n_na <- sum(w$singular)
  causes <- w$stuck[w$stuck > 0]
  detail <- ""
  if (length(causes) > 0) {
    items <- sprintf("%s in %s", names(causes), count_text(causes))
    items[1] <- sprintf("%s is %s in %s of them", names(causes)[1],
                        w$stuck_word, count_text(causes[1]))
    detail <- paste0(": ", and_list(items))
  }
  warning(sprintf(paste("%s of %s windows with enough complete rows are NA",
                        "because %s in them%s"),
                  count_text(n_na), count_text(sum(w$candidate)),
                  na_reasons[[model]]$reason, detail),
          call. = FALSE)
}

# The singular windows of a call over all its responses (a window counts
# when it does for any response), given the library's reasons `why`: which
# windows could be fitted on their data ('candidate': they have values or
# are singular), which are singular, and in how many singular windows each
# regressor and the response is constant (zero without intercept) on the
# complete rows.
singular_windows <- function(why, a, model = "shap") {
  x <- unclass(a$x)
  if (!is.matrix(x)) x <- matrix(x)
  y <- unclass(a$y)
  if (!is.matrix(y)) y <- matrix(y)
  n <- nrow(x)
  x_ok <- rowSums(is.na(x)) == 0
  singular_code <- na_code[["singular"]]
  candidate <- singular <- logical(n)
  stuck_x <- matrix(FALSE, n, ncol(x))
  stuck_y <- logical(n)
  for (j in seq_along(why)) {
    candidate <- candidate | why[[j]] == 0L | why[[j]] == singular_code
    windows <- which(why[[j]] == singular_code)
    if (length(windows) == 0) next
    singular[windows] <- TRUE
    complete <- x_ok & !is.na(y[, j])
    n_complete <- window_sums(complete, a$width)
    stuck_x[windows, ] <- stuck_x[windows, ] |
      stuck_in_windows(x, complete, n_complete, a$intercept, windows)
    stuck_y[windows] <- stuck_y[windows] |
      stuck_in_windows(y[, j, drop = FALSE], complete, n_complete,
                       a$intercept, windows)[, 1]
  }
  stuck <- c(colSums(stuck_x), sum(stuck_y))
  names(stuck) <- c(column_labels(a$x, "x", qualified = FALSE),
                    if (ncol(y) > 1) "a response" else "the response")
  if (!na_reasons[[model]]$response) stuck <- stuck[-length(stuck)]
  list(candidate = candidate, singular = singular, stuck = stuck,
       stuck_word = if (a$intercept) "constant" else "zero")
}

# The most complete rows one window holds, over every response.
most_complete_rows <- function(a) {
  x <- unclass(a$x)
  if (!is.matrix(x)) x <- matrix(x)
  y <- unclass(a$y)
  if (!is.matrix(y)) y <- matrix(y)
  x_ok <- rowSums(is.na(x)) == 0
  most <- 0
  for (j in seq_len(ncol(y))) {
    most <- max(most, window_sums(x_ok & !is.na(y[, j]), a$width))
  }
  as.integer(most)
}

# The sum of `values` over the window ending at each row.
window_sums <- function(values, width) {
  running <- cumsum(values)
  n <- length(running)
  if (width >= n) return(running)
  c(running[seq_len(width)], running[-seq_len(width)] - running[seq_len(n - width)])
}

# For the windows `windows` (rows at which they end), whether each column of
# `values` takes one value (is zero, without intercept) on the complete rows
# of the window: no complete row in it differs from the complete row before.
# A window without complete rows is given as FALSE.
stuck_in_windows <- function(values, complete, n_complete, intercept,
                             windows = seq_along(complete)) {
  stuck <- matrix(FALSE, length(windows), ncol(values))
  held <- n_complete[windows] > 0
  windows <- windows[held]
  # each window as the positions, among the complete rows, of its first and
  # last complete row
  last <- cumsum(complete)[windows]
  first <- last - n_complete[windows] + 1
  rows <- which(complete)
  for (k in seq_len(ncol(values))) {
    v <- values[rows, k]
    if (intercept) {
      moves <- cumsum(c(0L, v[-1] != v[-length(v)]))
      stuck[held, k] <- moves[last] == moves[first]
    } else {
      nonzero <- cumsum(c(0L, v != 0))
      stuck[held, k] <- nonzero[last + 1] == nonzero[first]
    }
  }
  stuck
}
