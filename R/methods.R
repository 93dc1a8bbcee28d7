# The usual generics on every kind of result (R/result.R): print, summary,
# plot, as.data.frame and the long tables, tidy() and glance() for broom's
# generics. Each dispatches on the class; a helper given a result it has no
# meaning for says what it takes.

# ---- print -------------------------------------------------------------

# The first and last rows of long values, so that a result of thousands of
# windows prints as a screenful.
print_rows <- function(values, ..., n = 5) {
  rows <- nrow(values)
  if (rows <= 2 * n + 2) {
    print(values, ...)
    return(invisible())
  }
  print(values[seq_len(n), , drop = FALSE], ...)
  cat(sprintf("... %s more windows ...\n", count_text(rows - 2 * n)))
  print(values[seq.int(rows - n + 1, rows), , drop = FALSE], ...)
  invisible()
}

# A result's values as a matrix with the times as row names.
timed_matrix <- function(values) {
  when <- time_axis(values)
  out <- plain_values(values)
  dimnames(out) <- list(if (!when$rows) format(when$at), colnames(values))
  out
}

# "DAX: 1,859 windows of width 250 (weights: equal; min_obs: 250), 1,610 fitted"
# A result from covariance matrices has a matrix per row instead:
# "Fertility: 2 matrices (covariance input), 2 fitted".
record_line <- function(result, n_windows, fitted) {
  r <- record_of(result)
  response <- if (is.null(r$response)) "" else paste0(r$response, ": ")
  if (from_matrices(r)) {
    return(sprintf("%s%s %s (covariance input), %s fitted", response,
                   count_text(n_windows), matrices_word(n_windows),
                   count_text(fitted)))
  }
  setting <- if (is.null(r$width)) "" else
    sprintf(" of width %s (weights: %s; min_obs: %s)", count_text(r$width),
            r$weights, count_text(r$min_obs))
  sprintf("%s%s windows%s, %s fitted", response, count_text(n_windows),
          setting, count_text(fitted))
}

# Whether a record is that of a result from covariance matrices
# (cov_importance(), cov_dominance()), which has no windows.
from_matrices <- function(record) identical(record$weights, "covariance input")

matrices_word <- function(n) if (n == 1) "matrix" else "matrices"

# "the moving-window R-squared", or for matrices "the R-squared".
explained_words <- function(record) {
  if (from_matrices(record)) "the R-squared" else "the moving-window R-squared"
}

print.glide_split <- function(x, ...) {
  values <- timed_matrix(x)
  what <- if (is.null(attr(x, "std.error"))) "Shapley split" else
    "Sampled Shapley split"
  cat(sprintf("%s of %s\n", what, explained_words(record_of(x))))
  cat(record_line(x, nrow(values), sum(stats::complete.cases(values))), "\n",
      sep = "")
  print_rows(values, ...)
  invisible(x)
}

print.glide_importance <- function(x, ...) {
  values <- timed_matrix(x)
  cat(importance_title(importance_type(x)), "\n", sep = "")
  cat(record_line(x, nrow(values), sum(stats::complete.cases(values))), "\n",
      sep = "")
  print_rows(values, ...)
  invisible(x)
}

print.glide_measures <- function(x, ...) {
  cat(sprintf("Relative importance in the moving-window R-squared by %d measures: %s\n",
              length(x), paste(names(x), collapse = ", ")))
  for (type in names(x)) {
    cat("\n")
    print(x[[type]], ...)
  }
  invisible(x)
}

print.glide_dominance <- function(x, ...) {
  general <- timed_matrix(x$general)
  cat(sprintf("Dominance statistics of %s\n", explained_words(record_of(x))))
  cat(record_line(x, nrow(general), sum(stats::complete.cases(general))),
      "\n", sep = "")
  cat(sprintf(paste("Elements: general (the Shapley split), conditional",
                    "(by players and subset size), complete (player",
                    "against player)\n")))
  cat("General dominance:\n")
  print_rows(general, ...)
  invisible(x)
}

print.glide_lm <- function(x, ...) {
  coefficients <- timed_matrix(x$coefficients)
  cat("Moving-window regression\n")
  cat(record_line(x, nrow(coefficients),
                  sum(stats::complete.cases(coefficients))), "\n", sep = "")
  cat("Elements: coefficients, std.error, r.squared\nCoefficients:\n")
  print_rows(coefficients, ...)
  invisible(x)
}

print.glide_responses <- function(x, ...) {
  for (k in seq_along(x)) {
    if (k > 1) cat("\n")
    print(x[[k]], ...)
  }
  invisible(x)
}

# ---- summary -----------------------------------------------------------

summary.glide_split <- function(object, ...) split_summary(object)
summary.glide_boot <- function(object, ...) split_summary(object)
summary.glide_dominance <- function(object, ...) split_summary(object)
summary.glide_measures <- function(object, ...) split_summary(object)

summary.glide_lm <- function(object, ...) lm_summary(object)

summary.glide_responses <- function(object, ...) {
  if (identical(result_kind(object[[1]]), "glide_lm")) lm_summary(object)
  else split_summary(object)
}

# ---- long tables -------------------------------------------------------

# One long table per kind; a list of responses stacks its responses' tables.
tidy_contributions <- function(result) UseMethod("tidy_contributions")

tidy_contributions.default <- function(result) {
  # a split that lost its class (a subset, a matrix of one's values) is
  # still a split, and a list of results one of responses
  if (is_numeric_like(result)) return(tidy_split(result, NA_character_))
  if (is_result_list(result) && length(result) > 0) {
    return(tidy_contributions.glide_responses(result))
  }
  refuse_result("tidy_contributions()", accepted_results, result)
}

accepted_results <- paste("a result of glide_shap(), glide_shap_future(),",
                          "glide_shap_boot(), glide_dominance(),",
                          "glide_importance() or glide_lm()")

tidy_contributions.glide_split <- function(result) {
  tidy_split(result, NA_character_)
}

tidy_contributions.glide_boot <- function(result) {
  tidy_split(result$estimate, NA_character_, boot = result)
}

tidy_contributions.glide_dominance <- function(result) tidy_dominance(result)

tidy_contributions.glide_measures <- function(result) {
  out <- do.call(rbind, lapply(unname(unclass(result)), tidy_split,
                               response = NA_character_))
  rownames(out) <- NULL
  out
}

tidy_contributions.glide_lm <- function(result) tidy_lm(result)

tidy_contributions.glide_responses <- function(result) {
  labels <- names(result)
  if (is.null(labels)) labels <- as.character(seq_along(result))
  parts <- lapply(seq_along(result), function(k) {
    one <- tidy_contributions(result[[k]])
    # a response without a recorded name goes by its name or place in the list
    one$response[is.na(one$response)] <- labels[k]
    one
  })
  do.call(rbind, parts)
}

as.data.frame.glide_split <- function(x, row.names = NULL, optional = FALSE,
                                      ...) {
  tidy_contributions(x)
}
as.data.frame.glide_boot <- as.data.frame.glide_split
as.data.frame.glide_dominance <- as.data.frame.glide_split
as.data.frame.glide_measures <- as.data.frame.glide_split
as.data.frame.glide_lm <- as.data.frame.glide_split
as.data.frame.glide_responses <- as.data.frame.glide_split

# broom's tidy() is the long table; glance() one row per response.
tidy.glide_split <- function(x, ...) tidy_contributions(x)
tidy.glide_boot <- tidy.glide_split
tidy.glide_dominance <- tidy.glide_split
tidy.glide_measures <- tidy.glide_split
tidy.glide_lm <- tidy.glide_split
tidy.glide_responses <- tidy.glide_split

glance.glide_split <- function(x, ...) {
  # the summary of each kind keeps its one row per response
  parts <- attr(summary(x), "responses")
  rownames(parts) <- NULL
  parts
}
glance.glide_boot <- glance.glide_split
glance.glide_dominance <- glance.glide_split
glance.glide_measures <- glance.glide_split
glance.glide_lm <- glance.glide_split
glance.glide_responses <- glance.glide_split

# The time of every row, a response's name, repeated for a long table.
recorded_response <- function(result, given = NA_character_) {
  if (!is.na(given)) return(given)
  recorded <- attr(result, "response")
  if (length(recorded) == 1) recorded else NA_character_
}

# One response's split as a long table: one row per window and player; the
# values of another measure (glide_importance()) say which in a column
# "type".
tidy_split <- function(result, response, boot = NULL) {
  response <- recorded_response(result, response)
  when <- time_axis(result)
  values <- plain_values(result)
  n <- nrow(values)
  players <- regressor_labels(result)
  r_squared <- window_r_squared(result, values)
  out <- data.frame(
    time = when$at[rep(seq_len(n), times = ncol(values))],
    response = rep(response, n * ncol(values)),
    stringsAsFactors = FALSE
  )
  type <- importance_type(result)
  if (!is.null(type)) out$type <- rep(type, n * ncol(values))
  out$regressor <- factor(rep(players, each = n), levels = players)
  out$contribution <- as.vector(values)
  out$r.squared <- rep(r_squared, times = ncol(values))
  std_error <- attr(result, "std.error")
  if (!is.null(std_error)) out$std.error <- as.vector(unclass(std_error))
  if (!is.null(boot)) {
    out$std.error <- as.vector(unclass(boot$std.error))
    out$lower <- as.vector(unclass(boot$lower))
    out$upper <- as.vector(unclass(boot$upper))
  }
  out
}

# The R-squared of every window of a split: the sum of its contributions,
# with what the controls explain; a measure that need not add up to it
# carries it as the attribute "r.squared".
window_r_squared <- function(result, values = plain_values(result)) {
  recorded <- attr(result, "r.squared", exact = TRUE)
  if (!is.null(recorded)) return(as.vector(recorded))
  r_squared <- rowSums(values)
  always <- attr(result, "r.squared.always")
  if (!is.null(always)) r_squared <- r_squared + always
  r_squared
}

# One response's dominance statistics as a long table: per window and
# player, the general statistic, the conditional one by subset size and the
# complete one against every other player.
tidy_dominance <- function(result) {
  response <- recorded_response(result)
  general <- result$general
  when <- time_axis(general)$at
  players <- regressor_labels(general)
  n <- NROW(general)
  long <- function(values, statistic, size, other) {
    data.frame(time = when[rep(seq_len(n), length.out = length(values))],
               response = rep(response, length(values)),
               player = factor(players[rep(rep(seq_along(players), each = n),
                                           length.out = length(values))],
                               levels = players),
               statistic = statistic, size = size, other = other,
               value = as.vector(values), stringsAsFactors = FALSE)
  }
  conditional <- unclass(result$conditional)
  complete <- unclass(result$complete)
  n_players <- length(players)
  sizes <- dim(conditional)[3]
  rbind(
    long(plain_values(general), "general", NA_integer_, NA_character_),
    long(conditional, "conditional",
         rep(seq_len(sizes) - 1L, each = n * n_players), NA_character_),
    long(complete, "complete", NA_integer_,
         rep(players, each = n * n_players))
  )
}

# One response's regression as a long table: per window and term, the
# estimate and its standard error, with the window's R-squared.
tidy_lm <- function(result) {
  response <- recorded_response(result)
  coefficients <- plain_values(result$coefficients)
  std_error <- plain_values(result$std.error)
  when <- time_axis(result$coefficients)$at
  terms <- colnames(result$coefficients)
  n <- nrow(coefficients)
  data.frame(
    time = when[rep(seq_len(n), times = ncol(coefficients))],
    response = rep(response, length(coefficients)),
    term = factor(rep(terms, each = n), levels = terms),
    estimate = as.vector(coefficients),
    std.error = as.vector(std_error),
    r.squared = rep(as.vector(plain_values(result$r.squared)),
                    times = ncol(coefficients)),
    stringsAsFactors = FALSE
  )
}

# A result's numbers as a plain double matrix of its shape.
plain_values <- function(values) {
  out <- unclass(values)
  if (!is.matrix(out)) out <- matrix(out)
  matrix(as.double(out), nrow(out), ncol(out))
}

# ---- plot ----------------------------------------------------------------

plot.glide_split <- function(x, ...) plot_contributions(x, ...)
plot.glide_boot <- plot.glide_split
plot.glide_dominance <- plot.glide_split
plot.glide_measures <- plot.glide_split
plot.glide_lm <- plot.glide_split
plot.glide_responses <- plot.glide_split
