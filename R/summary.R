# A result in a few lines: per regressor its mean contribution over the
# fitted windows and its share of the mean R-squared, the R-squared's range,
# and how many windows were fitted and why the others were not (the reasons
# the call recorded, see R/record.R).

contribution_summary <- function(result) {
  out <- split_summary(result)
  print(out)
  invisible(out)
}

# The summary of a split (glide_shap(), glide_shap_future(), the
# bootstrap's estimate, general dominance), one block per response.
split_summary <- function(result) {
  parts <- summary_parts(result)
  # the measures of glide_importance() are told apart by their type, which
  # every block then has (NA for a split of another function)
  typed <- any(vapply(parts, function(part) !is.na(part$type), NA))
  blocks <- lapply(parts, summarise_one, typed = typed)
  out <- do.call(rbind, lapply(blocks, `[[`, "regressors"))
  rownames(out) <- NULL
  attr(out, "responses") <- do.call(rbind, lapply(blocks, `[[`, "response"))
  rownames(attr(out, "responses")) <- NULL
  class(out) <- c("contribution_summary", "data.frame")
  out
}

# The splits a summary covers, one per response, each with its name and
# what kind of values it holds.
summary_parts <- function(result) {
  accepts <- paste("a result of glide_shap(), glide_shap_future(),",
                   "glide_shap_boot(), glide_dominance() or",
                   "glide_importance()")
  if (inherits(result, "glide_lm") ||
      (inherits(result, "glide_responses") && length(result) > 0 &&
       inherits(result[[1]], "glide_lm"))) {
    stop(sprintf(paste("contribution_summary() takes %s, not a result of",
                       "glide_lm(), which has no split: use summary()"),
                 accepts), call. = FALSE)
  }
  listed <- per_response(result)
  if (length(listed) == 0) {
    stop("'result' is an empty list: there is nothing to summarise",
         call. = FALSE)
  }
  list_names <- names(listed)
  # several measures of one response are one part each
  listed <- unlist(lapply(seq_along(listed), function(k) {
    one <- listed[[k]]
    if (!inherits(one, "glide_measures")) return(list(list(one, list_names[k])))
    lapply(unclass(one), function(measure) list(measure, list_names[k]))
  }), recursive = FALSE)
  lapply(listed, function(item) {
    one <- item[[1]]
    kind <- "exact"
    boot <- NULL
    if (inherits(one, "glide_boot")) {
      boot <- boot_setting(one)
      one <- one$estimate
      kind <- "bootstrap"
    } else if (inherits(one, "glide_dominance")) {
      one <- one$general
    }
    if (!is_numeric_like(one)) refuse_result("contribution_summary()", accepts, one)
    if (kind == "exact" && !is.null(attr(one, "std.error"))) kind <- "sampled"
    type <- importance_type(one)
    if (!is.null(type)) kind <- "importance"
    response <- attr(one, "response")
    if (is.null(response)) response <- item[[2]]
    list(values = one, response = if (is.null(response)) NA_character_ else response,
         kind = kind, type = if (is.null(type)) NA_character_ else type,
         boot = boot)
  })
}

# The summary of a rolling regression: per response and term, the mean
# estimate and standard error over the fitted windows and in how many of
# them the estimate is more than two standard errors from zero.
lm_summary <- function(result) {
  fits <- per_response(result)
  blocks <- lapply(seq_along(fits), function(k) {
    fit <- fits[[k]]
    response <- recorded_response(fit)
    if (is.na(response) && !is.null(names(fits))) response <- names(fits)[k]
    coefficients <- plain_values(fit$coefficients)
    std_error <- plain_values(fit$std.error)
    r_squared <- as.vector(plain_values(fit$r.squared))
    fitted <- stats::complete.cases(coefficients)
    n_fitted <- sum(fitted)
    mean_of <- function(v) if (n_fitted > 0) mean(v[fitted]) else NA_real_
    beyond <- abs(coefficients) > 2 * std_error
    terms <- data.frame(
      response = response, term = colnames(fit$coefficients),
      estimate = apply(coefficients, 2, mean_of),
      std.error = apply(std_error, 2, mean_of),
      beyond.2se = apply(beyond, 2, function(v) {
        if (n_fitted > 0) mean(v[fitted], na.rm = TRUE) else NA_real_
      }),
      stringsAsFactors = FALSE)
    rownames(terms) <- NULL
    with_r2 <- fitted & !is.na(r_squared)
    reasons <- attr(fit, "na.windows")
    if (is.null(reasons)) {
      reasons <- stats::setNames(rep(NA_integer_, length(na_reason_names)),
                                 na_reason_names)
    }
    record_value <- function(name, missing) {
      value <- attr(fit, name)
      if (is.null(value)) missing else value
    }
    account <- data.frame(
      response = response, kind = "regression",
      windows = nrow(coefficients), fitted = n_fitted, t(reasons),
      r.squared.mean = if (any(with_r2)) mean(r_squared[with_r2]) else NA_real_,
      r.squared.min = if (any(with_r2)) min(r_squared[with_r2]) else NA_real_,
      r.squared.max = if (any(with_r2)) max(r_squared[with_r2]) else NA_real_,
      always.mean = NA_real_,
      width = record_value("width", NA_integer_),
      weights = record_value("weights", NA_character_),
      min_obs = record_value("min_obs", NA_integer_),
      stringsAsFactors = FALSE)
    list(terms = terms, account = account)
  })
  out <- do.call(rbind, lapply(blocks, `[[`, "terms"))
  attr(out, "responses") <- do.call(rbind, lapply(blocks, `[[`, "account"))
  class(out) <- c("glide_lm_summary", "data.frame")
  out
}

print.glide_lm_summary <- function(x, digits = 3, ...) {
  responses <- attr(x, "responses")
  if (is.null(responses)) {
    print(structure(x, class = "data.frame"), ...)
    return(invisible(x))
  }
  for (k in seq_len(nrow(responses))) {
    r <- responses[k, ]
    if (k > 1) cat("\n")
    title <- if (is.na(r$response)) "Moving-window regression" else
      sprintf("Moving-window regression of %s", r$response)
    cat(title, "\n", sep = "")
    n_na <- r$windows - r$fitted
    setting <- if (is.na(r$width)) "" else
      sprintf(" of width %d (weights: %s; min_obs: %d)", r$width, r$weights,
              r$min_obs)
    cat(sprintf("%d windows%s: %d fitted, %d not\n", r$windows, setting,
                r$fitted, n_na))
    if (!is.na(r$r.squared.mean)) {
      cat(sprintf("R-squared over the fitted windows: mean %s, from %s to %s\n",
                  format(r$r.squared.mean, digits = digits),
                  format(r$r.squared.min, digits = digits),
                  format(r$r.squared.max, digits = digits)))
    }
    rows <- x[x$response %in% r$response, , drop = FALSE]
    table <- data.frame(term = rows$term,
                        `mean estimate` = format(rows$estimate, digits = digits),
                        `mean std.error` = format(rows$std.error, digits = digits),
                        `beyond 2 s.e.` = ifelse(is.na(rows$beyond.2se), "NA",
                                                 sprintf("%.1f%%", 100 * rows$beyond.2se)),
                        check.names = FALSE)
    cat("\n")
    print(table, row.names = FALSE, right = TRUE)
  }
  invisible(x)
}

# The labels of a result's columns: their names, the recorded name of a
# single regressor given without one, or x1, x2, ... as glide_lm() has them.
regressor_labels <- function(result) {
  labels <- colnames(result)
  if (!is.null(labels)) return(labels)
  paste0("x", seq_len(NCOL(result)))
}

summarise_one <- function(part, typed = FALSE) {
  result <- part$values
  values <- plain_values(result)
  labels <- regressor_labels(result)
  fitted <- stats::complete.cases(values)
  always <- attr(result, "r.squared.always")
  r_squared <- window_r_squared(result, values)
  n_fitted <- sum(fitted)
  # fitted windows a measure leaves NA, which no reason of the record covers
  undefined <- attr(result, "undefined", exact = TRUE)
  if (is.null(undefined)) undefined <- 0L
  mean_of <- function(v) if (n_fitted > 0) mean(v[fitted]) else NA_real_
  mean_r2 <- mean_of(r_squared)
  contribution <- vapply(seq_len(ncol(values)),
                         function(j) mean_of(values[, j]), 0)
  reasons <- attr(result, "na.windows")
  # a result cut from a longer one (an xts subset keeps the attributes)
  # no longer has the NA windows its counts describe
  if (is.null(reasons) || sum(reasons) + undefined != nrow(values) - n_fitted) {
    reasons <- rep(NA_integer_, length(na_reason_names))
    names(reasons) <- na_reason_names
  }
  record_value <- function(name, missing) {
    value <- attr(result, name)
    if (is.null(value)) missing else value
  }
  response <- data.frame(
    response = part$response, kind = part$kind, windows = nrow(values),
    fitted = n_fitted, t(reasons),
    r.squared.mean = mean_r2,
    r.squared.min = if (n_fitted > 0) min(r_squared[fitted]) else NA_real_,
    r.squared.max = if (n_fitted > 0) max(r_squared[fitted]) else NA_real_,
    always.mean = if (is.null(always)) NA_real_ else mean_of(always),
    width = record_value("width", NA_integer_),
    weights = record_value("weights", NA_character_),
    min_obs = record_value("min_obs", NA_integer_),
    dropped = record_value("dropped", 0L),
    stringsAsFactors = FALSE
  )
  regressors <- data.frame(response = rep(part$response, length(labels)),
                           regressor = labels, contribution = contribution,
                           share = contribution / mean_r2,
                           stringsAsFactors = FALSE)
  if (!is.null(part$boot)) response <- cbind(response, part$boot)
  if (typed) {
    response <- column_after(response, "type", part$type, "kind")
    response <- column_after(response, "undefined", undefined, "singular")
    regressors <- column_after(regressors, "type", part$type, "response")
  }
  list(regressors = regressors, response = response)
}

# `frame` with the column `name` holding `value`, placed after `after`.
column_after <- function(frame, name, value, after) {
  frame[[name]] <- rep(value, nrow(frame))
  others <- setdiff(names(frame), name)
  at <- match(after, others)
  frame[c(others[seq_len(at)], name, others[-seq_len(at)])]
}

print.contribution_summary <- function(x, digits = 3, ...) {
  responses <- attr(x, "responses")
  if (is.null(responses)) {
    # a subset of the table: the rows without the windows' account
    print(structure(x, class = "data.frame"), ...)
    return(invisible(x))
  }
  first <- TRUE
  for (k in seq_len(nrow(responses))) {
    r <- responses[k, ]
    keep <- if (is.na(r$response)) is.na(x$response) else
      x$response %in% r$response
    if (!is.null(r$type)) keep <- keep & x$type %in% r$type
    rows <- x[keep, , drop = FALSE]
    # rows taken out of the table take their response's account with them
    if (nrow(rows) == 0) next
    if (!first) cat("\n")
    first <- FALSE
    cat(summary_lines(r, digits), sep = "\n")
    cat("", summary_table(rows, digits), sep = "\n")
  }
  invisible(x)
}

# One response's regressors as lines of text: names to the left, numbers to
# the right, shares in per cent.
summary_table <- function(rows, digits) {
  # values of a measure that need not add up to R-squared are no
  # contributions to it
  what <- if (!is.null(rows$type) && !rows$type[1] %in% c(NA, additive_types)) {
    "mean value"
  } else "mean contribution"
  columns <- list(
    c("regressor", rows$regressor),
    c(what, format(rows$contribution, digits = digits)),
    c("share of R-squared", ifelse(is.na(rows$share), "NA",
                                   sprintf("%.1f%%", 100 * rows$share))))
  aligned <- lapply(seq_along(columns), function(k) {
    formatC(columns[[k]], width = (if (k == 1) -1 else 1) *
              max(nchar(columns[[k]])))
  })
  paste0("  ", do.call(paste, c(aligned, sep = "  ")))
}

# The lines above one response's table.
summary_lines <- function(r, digits) {
  what <- switch(r$kind,
                 exact = "Shapley split",
                 sampled = "Sampled Shapley split",
                 bootstrap = "Shapley split (the bootstrap's estimate)",
                 importance = "")
  title <- if (r$kind == "importance") {
    importance_title(r$type, r$response)
  } else if (is.na(r$response)) {
    sprintf("%s of %s", what, explained_words(r))
  } else {
    sprintf("%s of %s of %s", what, explained_words(r), r$response)
  }
  unit <- "windows"
  setting <- if (is.na(r$width)) "" else
    sprintf(" of width %d (weights: %s; min_obs: %d)", r$width, r$weights,
            r$min_obs)
  if (from_matrices(r)) {
    unit <- matrices_word(r$windows)
    setting <- " (covariance input)"
  }
  n_na <- r$windows - r$fitted
  lines <- c(title, sprintf("%d %s%s: %d fitted, %d not%s", r$windows, unit,
                            setting, r$fitted, n_na,
                            if (n_na > 0) ":" else ""))
  if (n_na > 0) lines <- c(lines, paste0("  ", na_reason_lines(r)))
  if (isTRUE(r$dropped > 0)) {
    lines <- c(lines, sprintf(paste(
      "%d fitted with dependent columns dropped (constant in the window,",
      "or repeating others): they add nothing of their own"), r$dropped))
  }
  fmt <- function(v) format(v, digits = digits)
  if (r$fitted > 0) {
    lines <- c(lines, sprintf("R-squared over the fitted %s: mean %s, from %s to %s", unit,
                              fmt(r$r.squared.mean), fmt(r$r.squared.min),
                              fmt(r$r.squared.max)))
  }
  if (!is.na(r$always.mean)) {
    lines <- c(lines, sprintf("of which the columns in 'always' explain %s (%.1f%%)",
                              fmt(r$always.mean),
                              100 * r$always.mean / r$r.squared.mean))
  }
  if (r$kind == "bootstrap" && !is.null(r$block) && !is.na(r$block)) {
    lines <- c(lines, sprintf(
      "Bootstrap: %d replicates in blocks of %d rows%s, %s %% %s intervals",
      r$replicates, r$block,
      if (identical(r$block.rule, "auto")) {
        " (chosen from the data's autocorrelation)"
      } else "",
      format(100 * r$level), r$interval))
  }
  lines
}

# What a bootstrap's summary records of its call, as columns.
boot_setting <- function(boot) {
  value <- function(name, missing) {
    v <- attr(boot, name)
    if (is.null(v)) missing else v
  }
  data.frame(replicates = as.integer(value("replicates", NA)),
             block = as.integer(value("block", NA)),
             block.rule = value("block.rule", "given"),
             level = value("level", NA_real_),
             interval = value("type", NA_character_),
             stringsAsFactors = FALSE)
}

# Why the windows that are NA are, one line per reason that applies.
na_reason_lines <- function(r) {
  counts <- unlist(r[na_reason_names])
  n_na <- r$windows - r$fitted
  if (anyNA(counts)) {
    return(sprintf("%d NA, for reasons the result does not record", n_na))
  }
  texts <- c(
    short = if (counts[["short"]] == r$windows) {
      if (!is.na(r$min_obs) && r$min_obs > r$width) {
        sprintf("%d: no window holds more than width (%d) rows, fewer than min_obs (%d)",
                counts[["short"]], r$width, r$min_obs)
      } else {
        sprintf("%d: the series has fewer rows than a fit needs",
                counts[["short"]])
      }
    } else {
      sprintf("%d at the start, before a window holds %d rows",
              counts[["short"]], counts[["short"]] + 1L)
    },
    incomplete = sprintf(paste("%d with too few complete rows for a fit",
                               "(NA in the regressors or the response)"),
                         counts[["incomplete"]]),
    non.finite = sprintf("%d holding Inf or -Inf", counts[["non.finite"]]),
    marked = sprintf("%d whose newest row has an NA (mark_na = TRUE)",
                     counts[["marked"]]),
    singular = sprintf("%d with a singular fit: %s", counts[["singular"]],
                       na_reasons$shap$reason)
  )
  texts <- texts[counts > 0]
  if (isTRUE(r$undefined > 0)) {
    texts <- c(texts, sprintf(paste("%d where the measure is undefined: the",
                                    "regressors are collinear or nearly so"),
                              r$undefined))
  }
  texts
}
