# Did a share change between two dates? The replicates of a bootstrap share
# one multiplier series across the whole sample, so the difference of a
# window's values and another's, replicate by replicate, is a draw of the
# difference's own distribution: its interval comes from the same replicates
# as the windows' bands.

contribution_change <- function(boot, from, to = NULL, response = NULL) {
  boot <- one_bootstrap(boot, response)
  kept <- attr(boot, "kept")
  kept_rows <- attr(kept, "rows")
  estimate <- boot$estimate
  from_row <- window_rows(estimate, from, "from")
  if (length(from_row) != 1) {
    stop(sprintf("'from' must be one time, not %d", length(from_row)),
         call. = FALSE)
  }
  to_rows <- if (is.null(to)) kept_rows else window_rows(estimate, to, "to")
  lost <- setdiff(c(from_row, to_rows), kept_rows)
  if (length(lost) > 0 || length(to_rows) == 0) {
    stop(sprintf(paste("the replicates of %s were not kept: call",
                       "glide_shap_boot() again with 'keep' naming the",
                       "windows to compare (TRUE keeps every window's)"),
                 if (length(lost) > 0) {
                   sprintf("the window at %s", time_label(estimate, lost[1]))
                 } else "any window"),
         call. = FALSE)
  }
  values <- cbind(plain_values(estimate),
                  as.double(boot$r.squared[, "estimate"]))
  draws_of <- function(row) kept[, , match(row, kept_rows)]
  base <- draws_of(from_row)
  factors <- attr(boot, "factors")
  level <- attr(boot, "level")
  probs <- c((1 - level) / 2, 0.5, (1 + level) / 2)
  columns <- c(regressor_labels(estimate), "r.squared")
  summaries <- lapply(to_rows, function(row) {
    change <- values[row, ] - values[from_row, ]
    draws <- draws_of(row) - base
    changed_interval(change, draws, probs, factors)
  })
  pick <- function(name) {
    out <- do.call(rbind, lapply(summaries, `[[`, name))
    dimnames(out) <- list(time_label(estimate, to_rows), columns)
    out
  }
  structure(
    list(change = pick("change"), std.error = pick("std.error"),
         lower = pick("lower"), upper = pick("upper"),
         positive = pick("positive")),
    class = "glide_change", from = time_label(estimate, from_row),
    from.row = from_row, rows = to_rows,
    time = time_axis(estimate)$at[to_rows], response = attr(boot, "response"),
    level = level, replicates = attr(boot, "replicates"),
    block = attr(boot, "block"))
}

# One response's bootstrap from a result of glide_shap_boot().
one_bootstrap <- function(boot, response) {
  if (inherits(boot, "glide_responses")) {
    if (is.null(response)) {
      if (length(boot) != 1) {
        stop(sprintf(paste("'boot' holds the bootstraps of %d responses:",
                           "say which with 'response'"), length(boot)),
             call. = FALSE)
      }
      response <- 1
    }
    boot <- picked_response(boot, response)
  }
  if (!inherits(boot, "glide_boot")) {
    refuse_result("contribution_change()", "a result of glide_shap_boot()",
                  boot)
  }
  if (is.null(attr(boot, "kept"))) {
    stop(paste("'boot' carries no replicates: it comes from a version of",
               "glide_shap_boot() that kept none"), call. = FALSE)
  }
  boot
}

# The change of every column between two windows from its replicates (R x
# columns): the interval's ends are the replicates' quantiles about their
# median, moved by the window's correction and put either side of the
# change, as the windows' own intervals are; the share of replicates with a
# positive change counts ties one half.
changed_interval <- function(change, draws, probs, factors) {
  fitted <- stats::complete.cases(draws)
  draws <- draws[fitted, , drop = FALSE]
  k <- length(change)
  if (nrow(draws) < 2 || anyNA(change)) {
    none <- rep(NA_real_, k)
    return(list(change = change, std.error = none, lower = none,
                upper = none, positive = none))
  }
  q <- apply(draws, 2, stats::quantile, probs = probs, names = FALSE,
             type = 7)
  list(change = change,
       std.error = factors$std_error * apply(draws, 2, stats::sd),
       lower = change - factors$widen * (q[2, ] - q[1, ]),
       upper = change + factors$widen * (q[3, ] - q[2, ]),
       positive = colMeans((draws > 0) + 0.5 * (draws == 0)))
}

# The rows of `like` at `times`: row numbers for plain data, or times of its
# index (dates or date-times of an xts or zoo series, given as such or as
# text, or the times of a ts series, the nearest within half a step), or
# its row names. `arg` names the
# argument in the message.
window_rows <- function(like, times, arg) {
  n <- NROW(like)
  when <- time_axis(like)
  at <- when$at
  rows <- rep(NA_integer_, length(times))
  if (is.character(times) && !inherits(at, c("Date", "POSIXt"))) {
    rows <- match(times, rownames(like))
    what <- "a row name"
  } else if (inherits(at, "Date") &&
             (is.character(times) || inherits(times, "Date"))) {
    given <- tryCatch(as.Date(times), error = function(e) rep(NA, length(times)))
    rows <- match(as.numeric(given), as.numeric(at))
    what <- "a date of the result's index"
  } else if (inherits(at, "POSIXt") &&
             (is.character(times) || inherits(times, "POSIXt"))) {
    given <- tryCatch(as.POSIXct(times, tz = attr(at, "tzone")),
                      error = function(e) rep(NA, length(times)))
    rows <- match(as.numeric(given), as.numeric(at))
    what <- "a time of the result's index"
  } else if (is.numeric(times) && when$rows) {
    whole <- !is.na(times) & times == round(times) & times >= 1 & times <= n
    rows[whole] <- as.integer(times[whole])
    what <- sprintf("a row number from 1 to %d", n)
  } else if (is.numeric(times) && is.numeric(at)) {
    # the window nearest the time given, within half a step: times of a
    # daily ts series are rarely typed to the bit
    step <- if (n > 1) min(diff(at)) else 1
    rows <- vapply(times, function(t) {
      nearest <- which.min(abs(at - t))
      if (length(nearest) == 1 && abs(at[nearest] - t) <= step / 2) {
        nearest
      } else NA_integer_
    }, 0L)
    what <- "a time of the result's series"
  } else {
    what <- "a time of the result's windows"
  }
  if (length(times) == 0 || anyNA(rows)) {
    bad <- if (length(times) == 0) times else times[is.na(rows)][1]
    stop(sprintf("'%s' must give windows of the result, each %s, not %s",
                 arg, what, describe_value(bad)), call. = FALSE)
  }
  as.integer(rows)
}

# Rows as the times a reader knows them by.
time_label <- function(like, rows) {
  when <- time_axis(like)
  if (!when$rows) return(format(when$at[rows]))
  names <- rownames(like)
  if (!is.null(names)) return(names[rows])
  as.character(rows)
}

# ---- methods --------------------------------------------------------------

print.glide_change <- function(x, digits = 3, ...) {
  cat(change_title(x), "\n", sep = "")
  if (nrow(x$change) == 1) {
    table <- cbind(change = x$change[1, ], lower = x$lower[1, ],
                   upper = x$upper[1, ], positive = x$positive[1, ])
    print(round(table, digits), ...)
  } else {
    cat("Changes (elements change, std.error, lower, upper, positive):\n")
    print_rows(round(x$change, digits), ...)
  }
  invisible(x)
}

change_title <- function(x) {
  response <- attr(x, "response")
  of <- if (length(response) == 1 && !is.na(response)) {
    paste0(" of ", response)
  } else ""
  to <- if (nrow(x$change) == 1) paste0(" to ", rownames(x$change)) else
    sprintf(" to each of %d windows", nrow(x$change))
  sprintf(paste0("Change in the Shapley split%s from %s%s: %s %% intervals",
                 " from %d replicates in blocks of %d rows"),
          of, attr(x, "from"), to, format(100 * attr(x, "level")),
          attr(x, "replicates"), attr(x, "block"))
}

# Per column: the windows compared, the share of them whose interval lies
# above 0 and below 0, and the largest change with its window and interval.
summary.glide_change <- function(object, ...) {
  change <- object$change
  out <- do.call(rbind, lapply(seq_len(ncol(change)), function(j) {
    fitted <- !is.na(object$lower[, j])
    largest <- if (any(fitted)) which.max(abs(change[, j]) * fitted) else NA
    data.frame(
      regressor = colnames(change)[j], windows = sum(fitted),
      above = if (any(fitted)) mean(object$lower[fitted, j] > 0) else NA_real_,
      below = if (any(fitted)) mean(object$upper[fitted, j] < 0) else NA_real_,
      largest.at = if (is.na(largest)) NA_character_ else rownames(change)[largest],
      largest = if (is.na(largest)) NA_real_ else change[largest, j],
      lower = if (is.na(largest)) NA_real_ else object$lower[largest, j],
      upper = if (is.na(largest)) NA_real_ else object$upper[largest, j],
      stringsAsFactors = FALSE)
  }))
  structure(out, class = c("change_summary", "data.frame"),
            title = change_title(object))
}

print.change_summary <- function(x, digits = 3, ...) {
  cat(attr(x, "title"), "\n", sep = "")
  cat("Share of windows whose interval lies above or below 0, and the",
      "largest change:\n")
  table <- structure(x, class = "data.frame", title = NULL)
  table$above <- sprintf("%.1f%%", 100 * table$above)
  table$below <- sprintf("%.1f%%", 100 * table$below)
  for (k in c("largest", "lower", "upper")) {
    table[[k]] <- format(table[[k]], digits = digits)
  }
  print(table, row.names = FALSE, right = TRUE)
  invisible(x)
}

# One row per window and column: the window's time, the time it is compared
# with, the response, the regressor (or "r.squared") and the figures.
tidy_contributions.glide_change <- function(result) {
  k <- nrow(result$change)
  columns <- colnames(result$change)
  at <- attr(result, "time")
  if (is.null(at)) at <- attr(result, "rows")
  response <- attr(result, "response")
  data.frame(
    time = at[rep(seq_len(k), times = length(columns))],
    from = rep(attr(result, "from"), k * length(columns)),
    response = rep(if (length(response) == 1) response else NA_character_,
                   k * length(columns)),
    regressor = factor(rep(columns, each = k), levels = columns),
    change = as.vector(result$change),
    std.error = as.vector(result$std.error),
    lower = as.vector(result$lower), upper = as.vector(result$upper),
    positive = as.vector(result$positive),
    stringsAsFactors = FALSE)
}

as.data.frame.glide_change <- function(x, row.names = NULL, optional = FALSE,
                                       ...) {
  tidy_contributions(x)
}

tidy.glide_change <- function(x, ...) tidy_contributions(x)

# Several windows: each column's change over time in its band; one window:
# each column's change as a point with its interval.
plot.glide_change <- function(x, col = NULL, main = NULL, xlab = NULL,
                              ylab = NULL, legend = TRUE, ...) {
  change <- x$change
  labels <- colnames(change)
  p <- ncol(change)
  if (is.null(col)) col <- c(contribution_palette(p - 1), "grey30")
  col <- rep_len(col, p)
  if (is.null(main)) main <- paste("Change from", attr(x, "from"))
  if (is.null(ylab)) ylab <- "Change in contribution to R-squared"
  if (nrow(change) > 1) {
    at <- attr(x, "time")
    when <- list(at = if (is.null(at)) attr(x, "rows") else at,
                 rows = is.null(at))
    return(plot_bands(unname(change), list(lower = x$lower, upper = x$upper),
                      when, labels, col, main = main,
                      xlab = if (is.null(xlab)) {
                        if (when$rows) "Row" else "Time"
                      } else xlab,
                      ylab = ylab, legend = legend, ...))
  }
  ends <- range(c(0, x$lower, x$upper), na.rm = TRUE)
  graphics::plot(seq_len(p), change[1, ], ylim = ends, xlim = c(0.5, p + 0.5),
                 pch = 19, col = col, xaxt = "n", main = main,
                 xlab = if (is.null(xlab)) "" else xlab, ylab = ylab, ...)
  graphics::axis(1, at = seq_len(p), labels = labels)
  graphics::abline(h = 0, col = "grey60")
  graphics::segments(seq_len(p), x$lower[1, ], seq_len(p), x$upper[1, ],
                     col = col, lwd = 2)
  invisible(list(change = change, lower = x$lower, upper = x$upper))
}
