# What every function returns, made in one place: one class per kind of
# result, the record of the call that made it, and one container for the
# results of several responses.
#
#   glide_split      one response's Shapley split: a matrix, ts or xts series
#                    of contributions, one column per player (glide_shap(),
#                    glide_shap_future(), the bootstrap's estimate, general
#                    dominance); what users index, merge and plot
#   glide_dominance  one response's dominance statistics: a list of
#                    general (a split), conditional and complete
#   glide_boot       one response's bootstrap: a list of estimate (a split),
#                    std.error, lower, upper, r.squared and maybe compare
#   glide_lm         one response's rolling regression: a list of
#                    coefficients, std.error and r.squared
#   glide_importance one response's values of one relative-importance
#                    measure (glide_importance()): a glide_split whose
#                    attribute "type" names the measure, with the window's
#                    R-squared as "r.squared" where the measure need not add
#                    up to it
#   glide_measures   one response's values of several measures: a list of
#                    glide_importance results named by type
#   glide_responses  a list of results of one kind, named by response
#
# Every result of one response carries the record of its call as attributes,
# so that a result read on its own (printed, summarised, plotted, saved and
# loaded) still says what it explains, over which windows and why some are NA:
#
#   response     the response's name: its column name, or the argument as
#                written (a column picked by name, d[, "DAX"] or d$DAX, by
#                that name)
#   regressors   the names of the regressor columns
#   width, min_obs   the window's rows and the fewest complete rows fitted
#   weights      the weights the windows use, described in a few words
#   na.windows   how many windows are NA, by reason (see na_reason_names)
#   dropped      how many windows were fitted with dependent columns dropped

record_names <- c("response", "regressors", "width", "weights", "min_obs",
                  "na.windows", "dropped")

result_kinds <- c("glide_split", "glide_dominance", "glide_boot", "glide_lm",
                  "glide_measures")

# A call's argument as its user wrote it: a name, a column picked by name,
# or an expression deparsed as lm() labels its variables. A value (from
# do.call(), or the formula interface) has no name of its own and gets
# `fallback`.
argument_label <- function(expr, fallback) {
  # a name is by far the commonest, and as.character() is much cheaper
  if (is.name(expr)) return(as.character(expr))
  column <- picked_column(expr)
  if (!is.null(column)) return(column)
  if (is.call(expr)) deparse1(expr) else fallback
}

# The column a call such as d[, "DAX"], d[["DAX"]] or d$DAX picks by name:
# the formula interface names that column so, and both interfaces should
# record the same response.
picked_column <- function(expr) {
  if (!is.call(expr) || length(expr) < 3) return(NULL)
  fun <- expr[[1]]
  if (identical(fun, as.name("$")) && length(expr) == 3 &&
      (is.name(expr[[3]]) || is.character(expr[[3]]))) {
    return(as.character(expr[[3]]))
  }
  args <- as.list(expr)[-c(1, 2)]
  if (!is.null(names(args))) args <- args[names(args) != "drop"]
  single_string <- function(e) is.character(e) && length(e) == 1 && !is.na(e)
  if (identical(fun, as.name("[[")) && length(args) == 1 &&
      single_string(args[[1]])) {
    return(args[[1]])
  }
  if (identical(fun, as.name("[")) && length(args) == 2 &&
      identical(args[[1]], quote(expr = )) && single_string(args[[2]])) {
    return(args[[2]])
  }
  NULL
}

# The record of call `a` (window_args()) for response j of the data, named
# `response`, whose NA windows by reason are `counts` (na_window_counts()).
call_record <- function(a, response, counts, j) {
  regressors <- dimnames(a$x)[[2L]]
  if (is.null(regressors)) regressors <- x_column_names(a$x)
  list(response = response,
       regressors = regressors,
       width = as.integer(a$width),
       weights = weights_text(a$weights, NROW(a$x), a$width, a$row_weights),
       min_obs = as.integer(a$min_obs),
       na.windows = counts,
       dropped = if (is.null(a$dropped)) 0L else a$dropped[[j]])
}

with_record <- function(value, record, classes = NULL) {
  record <- record[record_names]
  names(record) <- record_names
  .Call(`_tidewise_with_record`, value, record, classes)
}

# The record's attributes of a result, and a result without them.
record_of <- function(result) {
  kept <- lapply(record_names, function(name) attr(result, name))
  names(kept) <- record_names
  kept[!vapply(kept, is.null, NA)]
}

without_record <- function(value) {
  for (name in record_names) attr(value, name) <- NULL
  value
}

# The results of call `a`, one per response (`values`, a list named by
# the library for several responses), as the function returns them: each of
# the kind `make` gives, with the record of its response, alone or in a list
# named by response. A single response is named by its column, or as its
# user wrote it (`response`). `why` holds the library's reasons of the NA
# windows of every response; the warnings about them come first (`model`
# names whose result it is).
finished <- function(values, a, response, make, why, model = "shap") {
  counts <- lapply(why, na_window_counts)
  warn_about_na(why, counts, a, model)
  if (length(values) == 1) {
    y_names <- dimnames(a$y)[[2L]]
    names_of <- if (length(y_names) == 1 && !is.na(y_names) &&
                    nzchar(y_names)) y_names else response
    return(make(values[[1]], call_record(a, names_of, counts[[1]], 1L)))
  }
  names_of <- response_list_names(names(values))
  as_responses(lapply(seq_along(values), function(j) {
    make(values[[j]], call_record(a, names_of[j], counts[[j]], j))
  }), names_of)
}

# The names of a list of results, one per response column: a column named
# "" or NA is named as a column without names would be (y1, y2, ... by its
# place, as lm() names the responses of such a matrix Y1, Y2, ...), and
# names given twice are made unique as make.unique() does, so that every
# result can be reached by its name.
response_list_names <- function(names_of) {
  if (is.null(names_of)) return(NULL)
  unnamed <- is.na(names_of) | !nzchar(names_of)
  names_of[unnamed] <- paste0("y", which(unnamed))
  make.unique(names_of)
}

# The results of one call as it returns them: the result of a single
# response, or a list of them named by response.
as_responses <- function(results, names_of) {
  if (length(results) == 1) return(results[[1]])
  names(results) <- names_of
  structure(results, class = "glide_responses")
}

# One response's split: its values with the record, classed. A plain
# matrix keeps "matrix" among its classes, so that matrix methods (head(),
# as.data.frame()'s wide form through as.matrix()) still apply.
as_split <- function(values, record) {
  record <- record[record_names]
  names(record) <- record_names
  .Call(`_tidewise_as_split`, values, record)
}

# What the library's one step of glide_shap()'s usual call takes of R's
# words: the record's names, the NA windows' reasons and the account of
# weights other than equal ones.
usual_split_words <- list(record = record_names, reasons = na_reason_names,
                          weights_text = weights_text)

# The values of a split without its class and record: what the library gave.
split_values <- function(result) {
  result <- without_record(result)
  kept <- setdiff(oldClass(result), "glide_split")
  # a plain matrix had no class attribute of its own
  if (all(kept %in% c("matrix", "array"))) kept <- NULL
  class(result) <- kept
  result
}

# The kind of a result of one response, or NULL.
result_kind <- function(result) {
  kind <- intersect(class(result), result_kinds)
  if (length(kind) == 0) NULL else kind[1]
}

# The results of one response each: a list for glide_responses, else one.
# A plain list the user made of results counts as one of responses too.
per_response <- function(result) {
  if (inherits(result, "glide_responses")) return(unclass(result))
  if (is_result_list(result)) return(result)
  list(result)
}

# A list, not itself a result, whose every element is a result (or a
# matrix of a split's values).
is_result_list <- function(result) {
  is.list(result) && !is.data.frame(result) && is.null(result_kind(result)) &&
    all(vapply(result, function(one) {
      !is.null(result_kind(one)) || (is_numeric_like(one) && !is.null(dim(one)))
    }, NA))
}

# What a helper says when it is given a result it has no meaning for.
refuse_result <- function(fun, accepts, result) {
  stop(sprintf("%s takes %s, not %s", fun, accepts, describe_result(result)),
       call. = FALSE)
}

describe_result <- function(result) {
  one <- if (inherits(result, "glide_responses") && length(result) > 0) {
    result[[1]]
  } else result
  kind <- result_kind(one)
  if (is.null(kind)) return(kind_of(result))
  if (inherits(one, "glide_importance")) kind <- "glide_measures"
  sprintf("a result of %s", switch(kind,
                                    glide_split = "glide_shap()",
                                    glide_measures = "glide_importance()",
                                    glide_dominance = "glide_dominance()",
                                    glide_boot = "glide_shap_boot()",
                                    glide_lm = "glide_lm()"))
}
