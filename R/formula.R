# The formula interface reads columns of `data` and hands them to the default
# method in the classes the matrix interface would get for the same columns
# (a subset of a ts or xts series is still that series), so both interfaces
# give the same result, time index and names included.

glide_shap.formula <- function(formula, data, ...) {
  xy <- formula_xy(formula, data, ...)
  relabelled(formula_call(glide_shap.default, xy), formula_response(xy))
}

# `fun` on the formula's regressors and responses and the other arguments
# (and those in `...`), its messages speaking of the formula's terms.
formula_call <- function(fun, xy, ...) {
  with_formula_names(
    do.call(fun, c(list(x = xy$x, y = xy$y), xy$args, list(...))))
}

# The regressors x and responses y of `formula` taken from `data`, and the
# remaining arguments, with `intercept = FALSE` added when the formula drops
# the intercept.
formula_xy <- function(formula, data, ...) {
  args <- list(...)
  index <- args$index
  args$index <- NULL
  if (missing(data)) {
    stop(paste("'data' is missing: give the data frame, matrix with column",
               "names, ts matrix or xts series the formula's columns come from"),
         call. = FALSE)
  }
  columns <- data_column_names(data)
  if (!is.null(index)) check_index_column(data, index, columns)
  terms <- formula_terms(formula, data, columns, index)
  responses <- formula_responses(formula[[2]], columns)
  labels <- terms$labels
  if (!is.null(terms$offset)) {
    stop(unsupported_term(deparse1(terms$offset)), call. = FALSE)
  }
  regressors <- terms$columns
  if (is.null(regressors)) {
    regressors <- vapply(labels, formula_term_column, "", columns = columns,
                         USE.NAMES = FALSE)
  }
  # `.` already leaves the responses out; named on the right as well, a
  # response would explain itself, so it is dropped as lm() drops it
  own <- if (length(responses) == 1) {
    regressors == responses
  } else {
    regressors %in% responses
  }
  if (any(own)) {
    warning("the response appeared on the right-hand side and was dropped",
            call. = FALSE)
    labels <- labels[!own]
    regressors <- regressors[!own]
  }
  if (length(labels) == 0) {
    stop("the formula has no regressors on the right of ~", call. = FALSE)
  }
  # matrix columns share one type, so only a data frame's can differ
  if (is.data.frame(data)) {
    for (k in seq_along(regressors)) {
      # a column name read without terms() is labelled as terms() labels it
      check_term_numeric(data, regressors[k], sprintf(
        "term '%s'", if (is.null(terms$columns)) labels[k] else
          deparse(as.name(labels[k]), backtick = TRUE)))
    }
    for (name in responses) {
      check_term_numeric(data, name, sprintf("response '%s'", name))
    }
  }

  if (!terms$intercept) {
    if (isTRUE(args$intercept)) {
      stop(paste("the formula drops the intercept (- 1 or + 0) but",
                 "'intercept' is TRUE: use one or the other"), call. = FALSE)
    }
    args$intercept <- FALSE
  }
  x <- data_columns(data, regressors, drop = FALSE)
  y <- data_columns(data, responses, drop = length(responses) == 1)
  if (!is.null(index)) {
    when <- data[[index]]
    x <- xts::xts(as.matrix(x), order.by = when)
    y <- xts::xts(as.matrix(y), order.by = when)
  }
  list(x = x, y = y, args = args, responses = responses)
}

# What terms() tells of a formula: the labels of its terms, whether it
# keeps the intercept, and its first offset (NULL for none). A sum of
# column names, the usual formula, is read as it stands, and gives the
# columns its terms name (`columns`, else NULL); anything else goes
# through terms(), with its errors. terms() expands `.` from a data frame's
# names; a zero-row frame of the names is enough and works for every kind
# of `data`. `.` takes the numeric and logical columns only, and never the
# index.
formula_terms <- function(formula, data, columns, index) {
  if (length(formula) == 3) {
    parts <- all.names(formula[[3]])
    plus <- parts == "+"
    summed <- parts[!plus]
    found <- match(summed, columns)
    if (sum(plus) == length(summed) - 1 && !anyNA(found) &&
        all(match(found, found) == seq_along(found)) && !any(summed == ".")) {
      return(list(labels = summed, columns = summed, intercept = TRUE,
                  offset = NULL))
    }
  }
  if ("." %in% all.vars(formula[[length(formula)]])) {
    dot_columns <- setdiff(columns, c(index, dot_skipped(data, index)))
    template <- as.data.frame(matrix(numeric(0), 0, length(dot_columns),
                                     dimnames = list(NULL, dot_columns)),
                              optional = TRUE)
    tt <- stats::terms(formula, data = template)
  } else {
    tt <- stats::terms(formula)
  }
  if (attr(tt, "response") == 0) {
    stop("the formula has no response: write it as response ~ regressors",
         call. = FALSE)
  }
  offsets <- attr(tt, "offset")
  list(labels = attr(tt, "term.labels"), columns = NULL,
       intercept = attr(tt, "intercept") != 0,
       offset = if (length(offsets) > 0) attr(tt, "variables")[[offsets[1] + 1]])
}

# The name of a formula's single response, which the default method sees as
# a value without a name; several responses are named by their columns.
formula_response <- function(xy) {
  if (length(xy$responses) == 1) xy$responses else NULL
}

# `index` names a data frame's Date or POSIXct column, in increasing order,
# that becomes the time index of the result.
check_index_column <- function(data, index, columns) {
  if (is.null(index)) return(invisible())
  if (!is.character(index) || length(index) != 1 || is.na(index)) {
    stop(sprintf("'index' must be the name of a column of 'data', not %s",
                 describe_value(index)), call. = FALSE)
  }
  if (!is.data.frame(data)) {
    stop(paste("'index' names a column of a data frame; an xts or ts 'data'",
               "carries its own time index"), call. = FALSE)
  }
  if (!index %in% columns) {
    stop(sprintf("'index' is \"%s\", which is not a column of 'data'", index),
         call. = FALSE)
  }
  when <- data[[index]]
  if (!inherits(when, c("Date", "POSIXct"))) {
    stop(sprintf("'index' column \"%s\" is a %s column, not Date or POSIXct",
                 index, class(when)[1]), call. = FALSE)
  }
  if (anyNA(when) || is.unsorted(when, strictly = TRUE)) {
    stop(sprintf(paste("'index' column \"%s\" must hold increasing times",
                       "without NA, one per row"), index), call. = FALSE)
  }
  if (!requireNamespace("xts", quietly = TRUE)) {
    stop("'index' needs the package xts for the time-indexed result",
         call. = FALSE)
  }
  invisible()
}

# The columns of a data frame that `.` leaves out because they are neither
# numeric nor logical (the index aside), said once in a message.
dot_skipped <- function(data, index) {
  if (!is.data.frame(data)) return(character(0))
  skipped <- names(data)[!vapply(data, is_numeric_like, NA)]
  skipped <- setdiff(skipped, index)
  if (length(skipped) > 0) {
    message(sprintf("'.' leaves out the columns of 'data' that are not numeric: %s",
                    and_list(sprintf("'%s'", skipped))))
  }
  skipped
}

data_column_names <- function(data) {
  if (is.data.frame(data)) return(names(data))
  if (is.matrix(data) && (is.numeric(data) || is.logical(data))) {
    columns <- dimnames(data)[[2L]]
    if (is.null(columns)) {
      stop(paste("'data' has no column names: name its columns so that the",
                 "formula can refer to them"), call. = FALSE)
    }
    return(columns)
  }
  stop(sprintf(paste("'data' must be a data frame, a matrix with column",
                     "names, a ts matrix or an xts series, not %s"),
               kind_of(data)), call. = FALSE)
}

# Response columns: a name, or cbind() of names for several responses.
formula_responses <- function(lhs, columns) {
  # a single response named by a column, the usual formula
  if (is.name(lhs)) {
    name <- as.character(lhs)
    if (name %in% columns) return(name)
  }
  parts <- if (is.call(lhs) && identical(lhs[[1]], as.name("cbind"))) {
    as.list(lhs)[-1]
  } else {
    list(lhs)
  }
  vapply(parts, function(part) {
    if (!is.name(part)) {
      stop(sprintf(paste("response '%s' is not a column name; transformations",
                         "are not supported: add the transformed series as a",
                         "column of 'data'"), deparse1(part)), call. = FALSE)
    }
    name <- as.character(part)
    if (!name %in% columns) {
      stop(sprintf("response '%s' is not a column of 'data'", name),
           call. = FALSE)
    }
    name
  }, "", USE.NAMES = FALSE)
}

formula_term_column <- function(label, columns) {
  term <- str2lang(label)
  if (is.call(term) && identical(term[[1]], as.name(":"))) {
    stop(sprintf(paste("term '%s' is an interaction, which is not supported:",
                       "add the product as a column of 'data'"), label),
         call. = FALSE)
  }
  if (!is.name(term)) stop(unsupported_term(label), call. = FALSE)
  name <- as.character(term)
  if (!name %in% columns) {
    stop(sprintf("term '%s' is not a column of 'data'", label), call. = FALSE)
  }
  name
}

unsupported_term <- function(label) {
  sprintf(paste("term '%s' is not a column name; transformations are not",
                "supported: add the transformed series as a column of 'data'"),
          label)
}

# A data frame's column that the formula names: numeric or logical.
check_term_numeric <- function(data, name, what) {
  column <- data[[name]]
  if (!is_numeric_like(column)) {
    stop(sprintf("%s is a %s column; only numeric or logical columns can be used",
                 what, class(column)[1]), call. = FALSE)
  }
}

data_columns <- function(data, names, drop) {
  if (is.data.frame(data)) {
    if (drop) return(data[[names]])
    return(data[, names, drop = FALSE])
  }
  data[, names, drop = drop]
}
