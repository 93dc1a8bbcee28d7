# Argument checks run before the compiled routine. Each message names the
# argument and says what would be accepted, because the conversions in the
# library (Rcpp's) only know the C++ type they were asked for.

# A numeric or logical vector, matrix, ts or xts series passes as given; a
# data frame of such columns becomes its numeric matrix. A data frame's other
# columns would otherwise turn into integer codes and get a contribution.
as_numeric_input <- function(value, name) {
  if (is.data.frame(value)) {
    usable <- vapply(value, is_numeric_like, logical(1))
    if (!all(usable)) {
      bad <- names(value)[!usable]
      kinds <- vapply(value[!usable], function(col) class(col)[1], "")
      stop(sprintf(paste("'%s' must have numeric or logical columns only,",
                         "but %s %s not: convert or drop %s"),
                   name, and_list(sprintf("'%s' (%s)", bad, kinds)),
                   if (length(bad) == 1) "is" else "are",
                   if (length(bad) == 1) "it" else "them"), call. = FALSE)
    }
    return(data.matrix(value))
  }
  # a zoo or xts series is dated by its index; a "tsp" left over from the ts
  # it was made from must not date the result instead
  if (inherits(value, "zoo") && !is.null(attr(value, "tsp"))) {
    attr(value, "tsp") <- NULL
  }
  if (!is_numeric_like(value)) {
    stop(sprintf(paste("'%s' must be numeric: a vector, matrix, ts or xts",
                       "series, or data frame of numeric or logical columns,",
                       "not %s"), name, kind_of(value)), call. = FALSE)
  }
  value
}

is_numeric_like <- function(value) {
  is.atomic(value) && !is.null(value) &&
    (is.numeric(value) || is.logical(value))
}

# x and y on different time indexes would be regressed row against row,
# pairing observations from different times.
check_same_index <- function(x, y) {
  # only two time series have indexes to compare
  if (!is.object(x) || !is.object(y)) return(invisible())
  # the usual pair, cut from one series: the same time base or index, seen
  # without working out the times
  x_tsp <- attr(x, "tsp")
  y_tsp <- attr(y, "tsp")
  if (length(x_tsp) == 3L && length(y_tsp) == 3L && all(x_tsp == y_tsp) &&
      any(oldClass(x) == "ts") && any(oldClass(y) == "ts")) {
    return(invisible())
  }
  if (!is.null(attr(x, "index")) &&
      identical(attr(x, "index"), attr(y, "index"))) {
    return(invisible())
  }
  tolerance <- 0
  if (inherits(x, "zoo") && inherits(y, "zoo")) {
    x_index <- zoo::index(x)
    y_index <- zoo::index(y)
  } else if (stats::is.ts(x) && stats::is.ts(y)) {
    x_index <- as.numeric(stats::time(x))
    y_index <- as.numeric(stats::time(y))
  } else if (inherits(x, "zoo") && stats::is.ts(y)) {
    # times on a ts series' scale come out of different arithmetic
    tolerance <- 1e-6
    x_index <- index_as_ts_time(zoo::index(x), stats::frequency(y))
    y_index <- as.numeric(stats::time(y))
    if (is.null(x_index)) return(invisible())
  } else if (stats::is.ts(x) && inherits(y, "zoo")) {
    tolerance <- 1e-6
    x_index <- as.numeric(stats::time(x))
    y_index <- index_as_ts_time(zoo::index(y), stats::frequency(x))
    if (is.null(y_index)) return(invisible())
  } else {
    return(invisible())
  }
  # unequal lengths are the library's row-count error
  if (length(x_index) != length(y_index)) return(invisible())
  differs <- if (tolerance > 0) {
    abs(x_index - y_index) > tolerance
  } else {
    tryCatch(suppressWarnings(x_index != y_index),
             error = function(e) rep(TRUE, length(x_index)))
  }
  first <- which(differs %in% TRUE)[1]
  if (is.na(first)) return(invisible())
  stop(sprintf(paste("'x' and 'y' have different time indexes: row %d is %s",
                     "in 'x' but %s in 'y'; align them first, e.g. with",
                     "merge(x, y)"),
               first, format(x_index[first]), format(y_index[first])),
       call. = FALSE)
}

# Whether the call being checked came through a formula: its user wrote no
# 'x' or 'y', so messages speak of the formula's regressors and response.
call_context <- new.env(parent = emptyenv())
call_context$formula <- FALSE

with_formula_names <- function(expr) {
  old <- call_context$formula
  call_context$formula <- TRUE
  on.exit(call_context$formula <- old)
  expr
}

# How messages name x or y as a whole.
input_label <- function(name) {
  if (!call_context$formula) return(sprintf("'%s'", name))
  if (name == "x") "the formula's regressors" else "the response"
}

# The library's own checks of these give no numbers; these do.
check_same_rows <- function(x, y) {
  if (NROW(x) != NROW(y)) {
    stop(sprintf("'x' has %d rows but 'y' has %d: they must have as many",
                 NROW(x), NROW(y)), call. = FALSE)
  }
}

check_weights_length <- function(weights, n_rows, width) {
  needed <- min(n_rows, width)
  if (length(weights) < needed) {
    stop(sprintf(paste("'weights' has %d elements, but the windows need %d:",
                       "one per row of the longest window, the smaller of",
                       "the %d rows and 'width' (%s)"),
                 length(weights), needed, n_rows, format(width)),
         call. = FALSE)
  }
}

# A zoo or xts index on the time scale of a ts series of the given
# frequency (years and their fractions), where the two can be compared:
# numeric, yearmon and yearqtr indexes as they are, dates and times of
# yearly, quarterly and monthly series by their year and period; NULL
# otherwise (a daily ts counts trading days, not dates).
index_as_ts_time <- function(index, frequency) {
  if (is.numeric(index) || inherits(index, c("yearmon", "yearqtr"))) {
    return(as.numeric(index))
  }
  if (!inherits(index, c("Date", "POSIXt")) || !frequency %in% c(1, 4, 12)) {
    return(NULL)
  }
  when <- as.POSIXlt(index)
  period <- floor(when$mon / (12 / frequency))
  when$year + 1900 + period / frequency
}

# A count of rows (width, min_obs): a single whole number the library can hold
# in an int. A fraction would otherwise be truncated without a word.
check_count <- function(value, name, of = " of rows") {
  if (is_count(value)) return(invisible())
  check_whole(value, name, 1, .Machine$integer.max,
              trimws(sprintf("%s from 1 to %d", of, .Machine$integer.max)))
}

is_count <- function(value) {
  is.numeric(value) && length(value) == 1 && !is.na(value) &&
    value == round(value) && value >= 1 && value <= .Machine$integer.max
}

# A single whole number from low to high; `range` says which in the message.
check_whole <- function(value, name, low, high,
                        range = NULL) {
  if (!is.numeric(value) || length(value) != 1 || is.na(value) ||
      value != round(value) || value < low || value > high) {
    if (is.null(range)) range <- sprintf("of at least %s", format(low))
    stop(sprintf("'%s' must be a single whole number %s, not %s", name,
                 range, describe_value(value)), call. = FALSE)
  }
}

is_flag <- function(value) is.logical(value) && length(value) == 1 && !is.na(value)

check_flag <- function(value, name) {
  if (!is_flag(value)) {
    stop(sprintf("'%s' must be TRUE or FALSE, not %s", name,
                 describe_value(value)), call. = FALSE)
  }
}

# Observation weights as lm() takes them. Negative weights would give
# R-squared above one; the length is the library's check.
check_weights <- function(weights, name = "weights") {
  # the usual weights pass on two sweeps
  if (is.numeric(weights) && length(weights) > 0 && !anyNA(weights) &&
      min(weights) >= 0 && max(weights) < Inf) {
    return(invisible())
  }
  if (!is.atomic(weights) || is.null(weights) || !is.numeric(weights)) {
    stop(sprintf("'%s' must be a numeric vector, not %s", name,
                 kind_of(weights)), call. = FALSE)
  }
  bad <- which(!is.finite(weights))
  if (length(bad) > 0) {
    stop(sprintf(paste("'%s' must not contain NA, NaN or infinite",
                       "values, but element %d is %s"),
                 name, bad[1], format(weights[[bad[1]]])), call. = FALSE)
  }
  negative <- which(weights < 0)
  if (length(negative) > 0) {
    stop(sprintf(paste("'%s' must not be negative (as in lm()), but",
                       "element %d is %s"),
                 name, negative[1], format(weights[[negative[1]]])),
         call. = FALSE)
  }
}

# What a window whose columns are linearly dependent gives: "drop", the
# values of the span of every coalition's columns, as lm() drops aliased
# columns; or "na".
checked_singular <- function(singular) {
  if (identical(singular, c("drop", "na"))) return("drop")
  if (!is.character(singular) || length(singular) != 1 || is.na(singular) ||
      !singular %in% c("drop", "na")) {
    stop(sprintf("'singular' must be \"drop\" or \"na\", not %s",
                 describe_value(singular)), call. = FALSE)
  }
  singular
}

# A weight for each row of the data, as lm() takes weights: it multiplies
# the window weight of its row in every window the row falls in. NULL when
# not given; then `weights` of one value per row, which the windows read as
# weights by position, get a warning that says so.
checked_row_weights <- function(row_weights, n_rows, weights, width) {
  if (is.null(row_weights)) {
    if (length(weights) == n_rows && n_rows > width &&
        any(weights != weights[1])) {
      warning(sprintf(paste(
        "'weights' has one value per row of the data (%d), but the windows",
        "hold %s rows: 'weights' weigh the rows of each window by their",
        "position (the last %s are used, the last one for the newest row);",
        "for a weight per row, as lm() takes them, use 'row_weights'"),
        n_rows, count_text(width), count_text(width)), call. = FALSE)
    }
    return(NULL)
  }
  if (is.matrix(row_weights) && ncol(row_weights) == 1) {
    row_weights <- row_weights[, 1]
  }
  check_weights(row_weights, "row_weights")
  if (length(row_weights) != n_rows) {
    stop(sprintf(paste("'row_weights' has %d elements, but the data have %d",
                       "rows: give one weight per row"),
                 length(row_weights), n_rows), call. = FALSE)
  }
  as.double(as.vector(row_weights))
}

# Whether the weights let the windows' sums be updated online (equal
# weights, or exponential decay towards the past): the library's own test.
weights_allow_online <- function(weights, n_rows, width) {
  .Call(`_tidewise_weights_online`, as.double(weights), as.integer(n_rows),
        as.integer(width))
}

# Weights that shrink by a constant factor towards the newest row are
# exponential decay written the wrong way round: the library then refuses to
# update online and says only that. The usual slip is 0.99^(0:249), whose
# reverse is what was meant.
hint_reversed_weights <- function(weights, online) {
  # shrinking weights start above where they end
  if (!online || length(weights) < 3 ||
      weights[1] <= weights[length(weights)] || any(weights <= 0)) {
    return(invisible())
  }
  # read as windows that rows leave (2 rows, width 1), where only decay
  # towards the past can be updated online
  if (weights[1] <= weights[2] || weights_allow_online(weights, 2L, 1L) ||
      !weights_allow_online(rev(weights), 2L, 1L)) {
    return(invisible())
  }
  warning(sprintf(paste("'weights' shrink towards the newest row (by a",
                        "factor of %s per row): the last weight belongs to",
                        "the newest row of each window, so exponential",
                        "decay is rev(weights)"),
                  format(weights[2] / weights[1])),
          call. = FALSE)
  invisible()
}

# NA windows are told apart from windows with a value after the call, by
# the library's reasons (`why`, the codes of every response, and `counts`,
# theirs by reason). A call that gives NA in every window has gone wrong for
# a reason the user can fix, and the first that applies is the one
# reported; otherwise the windows that are NA although their data are
# complete and finite are counted. `model` names the function whose result
# it is, an element of na_reasons.
warn_about_na <- function(why, counts, a, model = "shap") {
  n <- NROW(a$x)
  if (n == 0 || length(why) == 0) return(invisible())
  # counts: a list of one count vector per response
  by_reason <- if (length(counts) == 1) counts[[1]] else Reduce(`+`, counts)
  if (by_reason[["singular"]] == 0 && by_reason[["ill.conditioned"]] == 0 &&
      sum(by_reason) < n) {
    # the usual call: no response NA in every window, nothing to explain
    return(invisible())
  }
  n_na <- vapply(counts, sum, 0)
  if (all(n_na == n)) {
    warning(paste("the result is NA in every window:",
                  all_na_cause(a, n, why, model)), call. = FALSE)
  } else {
    if (by_reason[["ill.conditioned"]] > 0) warn_ill_conditioned(why, a)
    if (by_reason[["singular"]] > 0) warn_why_na(why, a, model)
  }
  invisible()
}

all_na_cause <- function(a, n, why, model = "shap") {
  width <- a$width
  min_obs <- a$min_obs
  if (n < width && n < min_obs) {
    if (min_obs >= width) {
      return(sprintf("the data have %d rows, fewer than 'width' (%s); use a 'width' of at most %d",
                     n, count_text(width), n))
    }
    return(sprintf("the data have %d rows, fewer than 'min_obs' (%s); use a 'min_obs' of at most %d",
                   n, count_text(min_obs), n))
  }
  if (min_obs > width) {
    return(sprintf("'min_obs' (%s) is above 'width' (%s), and no window holds more than 'width' rows; use a 'min_obs' of at most %s",
                   count_text(min_obs), count_text(width), count_text(width)))
  }
  n_used <- min(n, width)
  used <- a$weights[seq.int(length(a$weights) - n_used + 1, length(a$weights))]
  if (all(used == 0)) {
    return(sprintf("the %d weights the windows use (the last %d of 'weights') are all zero",
                   n_used, n_used))
  }
  n_coef <- (if (is.matrix(a$x)) ncol(a$x) else 1L) + a$intercept
  needed <- max(min_obs, n_coef)
  codes <- unlist(why, use.names = FALSE)
  if (all(codes <= na_code[["incomplete"]])) {
    most <- most_complete_rows(a)
    complete <- sprintf("rows with no NA in %s and %s", input_label("x"),
                        input_label("y"))
    if (needed == min_obs && isFALSE(a$min_obs_given)) {
      return(sprintf("no window has 'width' (%s) complete rows (%s), which a fit needs unless 'min_obs' is lower; the most in one window is %d",
                     count_text(min_obs), complete, most))
    }
    if (needed == min_obs) {
      return(sprintf("no window has 'min_obs' (%s) complete rows (%s); the most in one window is %d",
                     count_text(min_obs), complete, most))
    }
    return(sprintf("no window has %d complete rows (%s), one per coefficient; the most in one window is %d",
                   needed, complete, most))
  }
  if (!any(codes >= na_code[["marked"]])) {
    return(sprintf("every window with enough complete rows holds a non-finite value (Inf or -Inf) in %s or %s",
                   input_label("x"), input_label("y")))
  }
  if (all(codes[codes >= na_code[["singular"]]] == na_code[["ill.conditioned"]])) {
    return(paste("in every window the regressors are so nearly collinear",
                 "that the values would not be accurate to 8 digits",
                 "(ill-conditioned)"))
  }
  # what is constant wherever the windows could otherwise be fitted
  w <- singular_windows(why, a, model)
  everywhere <- names(w$stuck)[w$stuck > 0 & w$stuck == sum(w$singular)]
  constant <- ""
  if (length(everywhere) > 0) {
    constant <- sprintf("; %s %s %s in every window", and_list(everywhere),
                        if (length(everywhere) == 1) "is" else "are",
                        w$stuck_word)
  }
  sprintf("in every window %s%s (see ?%s)", na_reasons[[model]]$reason,
          constant, na_reasons[[model]]$topic)
}

count_text <- function(value) formatC(value, format = "d", big.mark = "")

and_list <- function(items) {
  if (length(items) <= 1) return(items)
  paste(paste(items[-length(items)], collapse = ", "), "and",
        items[length(items)])
}

# What a value is, for messages: "NULL", "a list", "a character vector", ...
kind_of <- function(value) {
  if (is.null(value)) return("NULL")
  if (is.data.frame(value)) return("a data frame")
  if (is.factor(value)) return("a factor")
  if (inherits(value, "Date")) return("a Date vector")
  if (inherits(value, "POSIXt")) return("a date-time vector")
  if (is.function(value)) return("a function")
  if (is.list(value)) return("a list")
  type <- typeof(value)
  if (type %in% c("double", "integer")) type <- "numeric"
  if (!is.atomic(value)) return(sprintf("an object of type %s", type))
  sprintf("a %s %s", type, if (is.matrix(value)) "matrix" else "vector")
}

# A scalar shown as itself, anything else by its kind and length.
describe_value <- function(value) {
  if (is.null(value) || is.factor(value) || !is.atomic(value) ||
      inherits(value, c("Date", "POSIXt"))) {
    return(kind_of(value))
  }
  if (length(value) != 1) {
    return(sprintf("%s of length %d", kind_of(value), length(value)))
  }
  if (is.character(value)) return(sprintf("the string \"%s\"", value))
  if (is.numeric(value) || is.logical(value)) {
    return(format(unname(unclass(value))))
  }
  kind_of(value)
}
