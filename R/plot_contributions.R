# Contributions over time as stacked areas, with base graphics only: each
# regressor's positive parts are stacked upwards from zero and its negative
# parts downwards, so that the areas above zero less those below add up to the
# full model's R-squared, drawn on top as a line. A result with standard
# errors (method = "sample") is drawn as one line per regressor in a band of
# 1.96 standard errors either side instead, and a glide_shap_boot() result
# in the band of its intervals.

plot_contributions <- function(result, response = 1, col = NULL, main = NULL,
                               xlab = NULL, ylab = "Contribution to R-squared",
                               legend = TRUE, ...,
                               bands = NULL,
                               what = c("general", "conditional", "complete"),
                               at = NULL, type = NULL) {
  title_of <- "Contributions to the moving-window R-squared"
  if (inherits(result, "glide_responses") ||
      (is.list(result) && !is.data.frame(result) &&
       is.null(result_kind(result)))) {
    result <- picked_response(result, response)
  }
  result <- picked_type(result, type)
  if (inherits(result, "glide_lm")) {
    return(plot_coefficients(result, col = col, main = main, xlab = xlab,
                             legend = legend, ...))
  }
  if (inherits(result, "glide_dominance")) {
    what <- match.arg(what)
    if (what != "general") {
      return(plot_dominance(result, what, at, col = col, main = main,
                            legend = legend, ...))
    }
    result <- result$general
  }
  boot <- NULL
  if (inherits(result, "glide_boot")) {
    boot <- result
    result <- boot$estimate
  }
  recorded <- attr(result, "response")
  if (length(recorded) == 1 && !is.na(recorded)) {
    title_of <- paste0("Contributions to the R-squared of ", recorded)
  }
  measure <- importance_type(result)
  if (!is.null(measure)) {
    title_of <- sprintf("Relative importance (\"%s\") in the R-squared%s",
                        measure, if (length(recorded) == 1 && !is.na(recorded)) {
                          paste0(" of ", recorded)
                        } else "")
  }
  if (!is_numeric_like(result)) {
    refuse_result("plot_contributions()", accepted_results, result)
  }

  if (all(is.na(unclass(result)))) {
    warning(paste("'result' is NA in every window, so the plot is empty;",
                  "the warning of the call that made it says why"),
            call. = FALSE)
  }
  when <- time_axis(result)
  values <- unclass(result)
  if (!is.matrix(values)) values <- matrix(values)
  values <- matrix(as.double(values), nrow(values), ncol(values),
                   dimnames = list(NULL, colnames(values)))
  p <- ncol(values)
  labels <- regressor_labels(result)
  if (is.null(col)) col <- contribution_palette(p)
  col <- rep_len(col, p)

  if (is.null(bands)) {
    bands <- !is.null(boot) || !is.null(attr(result, "std.error"))
  }
  check_flag(bands, "bands")
  if (bands) {
    return(plot_bands(values, band_limits(values, boot, result), when,
                      labels, col,
                      main = if (is.null(main)) title_of else main,
                      xlab = if (is.null(xlab)) {
                        if (when$rows) "Row" else "Time"
                      } else xlab,
                      ylab = ylab, legend = legend, ...))
  }

  if (!is.null(measure) && !measure %in% additive_types) {
    # values that need not add up to R-squared are drawn side by side
    return(plot_measure_lines(values, window_r_squared(result, values), when,
                              labels, col,
                              main = if (is.null(main)) title_of else main,
                              xlab = if (is.null(xlab)) {
                                if (when$rows) "Row" else "Time"
                              } else xlab,
                              ylab = if (missing(ylab)) "Share of R-squared" else ylab,
                              legend = legend, ...))
  }
  stacks <- stack_contributions(values)
  r_squared <- rowSums(values)
  filled <- stats::complete.cases(values)

  y_range <- range(c(0, stacks$upper[filled, ], stacks$lower[filled, ],
                     r_squared[filled]))
  if (!any(filled)) y_range <- c(0, 1)
  keys <- legend_layout(p + 1)
  legend_rows <- if (isTRUE(legend)) keys$rows else 0
  # room above the areas for the legend
  y_range[2] <- y_range[2] + diff(y_range) * 0.08 * (legend_rows + 0.5)
  if (is.null(main)) main <- title_of
  if (is.null(xlab)) xlab <- if (when$rows) "Row" else "Time"
  x_range <- if (any(filled)) range(when$at[filled]) else range(when$at)
  if (length(when$at) == 0) x_range <- c(0, 1)

  time_frame(x_range, y_range, main = main, xlab = xlab, ylab = ylab, ...)
  graphics::abline(h = 0, col = "grey60")
  for (run in complete_runs(filled)) {
    t <- when$at[run]
    for (j in seq_len(p)) {
      if (length(run) == 1) {
        # a window alone between NA windows has no width to fill: a bar
        graphics::segments(t, stacks$lower[run, j], t, stacks$upper[run, j],
                           col = col[j], lwd = 8, lend = "butt")
      } else {
        graphics::polygon(c(t, rev(t)),
                          c(stacks$upper[run, j], rev(stacks$lower[run, j])),
                          col = col[j], border = NA)
      }
    }
  }
  graphics::lines(when$at, ifelse(filled, r_squared, NA_real_), lwd = 2)
  single <- filled & !c(FALSE, filled[-length(filled)]) &
    !c(filled[-1], FALSE)
  graphics::points(when$at[single], r_squared[single], pch = 19)
  if (isTRUE(legend)) {
    # the areas' keys are thick square-ended lines: a legend mixing fill
    # boxes with the R-squared line sets every box a line's length away
    # from its label
    old_par <- graphics::par(lend = "butt")
    on.exit(graphics::par(old_par), add = TRUE)
    # with controls the line is what the players split, not the full fit
    total <- if (is.null(attr(result, "r.squared.always"))) {
      "R-squared"
    } else {
      "R-squared over 'always'"
    }
    draw_legend(keys, c(labels, total), col = c(col, "black"),
                lwd = c(rep(keys$area_lwd, p), 2))
  }
  invisible(list(time = when$at, lower = stacks$lower, upper = stacks$upper,
                 r_squared = r_squared))
}

# The measure `type` of a result of glide_importance() with several types
# (the first by default); any other result is drawn as it is, and takes no
# `type`.
picked_type <- function(result, type) {
  if (inherits(result, "glide_measures")) {
    if (is.null(type)) return(result[[1]])
    if (length(type) == 1 && !is.na(type) && type %in% names(result)) {
      return(result[[type]])
    }
    stop(sprintf("'type' must be one of the measures of 'result' (%s), not %s",
                 paste(names(result), collapse = ", "), describe_value(type)),
         call. = FALSE)
  }
  own <- importance_type(result)
  if (!is.null(type) && !identical(own, type)) {
    stop(paste("'type' picks one measure of a result of glide_importance()",
               "with several types; this result has",
               if (is.null(own)) "none" else sprintf("only \"%s\"", own)),
         call. = FALSE)
  }
  result
}

# One line per regressor and the window's R-squared: the values of a
# measure that does not split R-squared, side by side.
plot_measure_lines <- function(values, r_squared, when, labels, col, main,
                               xlab, ylab, legend, ...) {
  p <- ncol(values)
  filled <- stats::complete.cases(values) & !is.na(r_squared)
  y_range <- if (any(filled)) range(c(0, values[filled, ], r_squared[filled])) else c(0, 1)
  keys <- legend_layout(p + 1)
  legend_rows <- if (isTRUE(legend)) keys$rows else 0
  y_range[2] <- y_range[2] + diff(y_range) * 0.08 * (legend_rows + 0.5)
  x_range <- if (any(filled)) range(when$at[filled]) else range(when$at)
  if (length(when$at) == 0) x_range <- c(0, 1)
  time_frame(x_range, y_range, main = main, xlab = xlab, ylab = ylab, ...)
  graphics::abline(h = 0, col = "grey60")
  for (j in seq_len(p)) {
    graphics::lines(when$at, ifelse(filled, values[, j], NA_real_),
                    col = col[j], lwd = 1.5)
  }
  graphics::lines(when$at, ifelse(filled, r_squared, NA_real_), lwd = 2)
  if (isTRUE(legend)) {
    draw_legend(keys, c(labels, "R-squared"), col = c(col, "black"),
                lwd = c(rep(2, p), 2))
  }
  invisible(list(time = when$at, values = values, r_squared = r_squared))
}

# The band of every value: a bootstrap's interval, or 1.96 standard errors
# of sampled values either side.
band_limits <- function(values, boot, result) {
  as_matrix <- function(m) matrix(as.double(m), nrow(values), ncol(values))
  if (!is.null(boot)) {
    return(list(lower = as_matrix(boot$lower), upper = as_matrix(boot$upper)))
  }
  std_error <- attr(result, "std.error")
  if (is.null(std_error)) {
    stop(paste("bands = TRUE needs the standard errors of",
               "glide_shap(method = \"sample\") or the intervals of",
               "glide_shap_boot(): this result has neither"),
         call. = FALSE)
  }
  std_error <- as_matrix(std_error)
  list(lower = values - 1.96 * std_error, upper = values + 1.96 * std_error)
}

# One line per regressor in its band.
plot_bands <- function(values, limits, when, labels, col, main, xlab, ylab,
                       legend, ...) {
  lower <- limits$lower
  upper <- limits$upper
  p <- ncol(values)
  filled <- stats::complete.cases(values, lower, upper)
  y_range <- if (any(filled)) range(lower[filled, ], upper[filled, ]) else c(0, 1)
  keys <- legend_layout(p)
  legend_rows <- if (isTRUE(legend)) keys$rows else 0
  y_range[2] <- y_range[2] + diff(y_range) * 0.08 * (legend_rows + 0.5)
  x_range <- if (any(filled)) range(when$at[filled]) else range(when$at)
  if (length(when$at) == 0) x_range <- c(0, 1)
  time_frame(x_range, y_range, main = main, xlab = xlab, ylab = ylab, ...)
  graphics::abline(h = 0, col = "grey60")
  for (j in seq_len(p)) {
    for (run in complete_runs(filled)) {
      t <- when$at[run]
      graphics::polygon(c(t, rev(t)), c(lower[run, j], rev(upper[run, j])),
                        col = grDevices::adjustcolor(col[j], alpha.f = 0.3),
                        border = NA)
    }
    graphics::lines(when$at, ifelse(filled, values[, j], NA_real_),
                    col = col[j], lwd = 1.5)
  }
  if (isTRUE(legend)) {
    draw_legend(keys, labels, col = col, lwd = 2)
  }
  invisible(list(time = when$at, estimate = values, lower = lower,
                 upper = upper))
}

# The legend's shape for `n` keys: up to four to a row, six beyond eight
# keys, in smaller type, so that ten regressors take two rows above the
# areas. Keys sit close to their labels, and each column is as wide as its
# own longest label (where R can size columns one by one), so one long name
# does not push every key away from its label.
legend_layout <- function(n) {
  ncol <- if (n > 8) 6 else min(n, 4)
  list(ncol = ncol, rows = ceiling(n / ncol), cex = if (n > 8) 0.8 else 0.9,
       x.intersp = 0.5, seg.len = 1.2, area_lwd = if (n > 8) 7 else 8,
       text.width = if (getRversion() >= "4.2.0") NA else NULL)
}

# A legend of line keys above the plot in the shape of legend_layout().
draw_legend <- function(keys, labels, col, lwd) {
  graphics::legend("top", legend = labels, col = col, lty = 1, lwd = lwd,
                   ncol = keys$ncol, cex = keys$cex,
                   x.intersp = keys$x.intersp, seg.len = keys$seg.len,
                   text.width = keys$text.width, bty = "n")
}

# Colours that stay apart for colour-blind readers: the Okabe-Ito palette
# (black left out, it is the R-squared line's), viridis beyond it.
contribution_palette <- function(p) {
  okabe_ito <- c("#E69F00", "#56B4E9", "#009E73", "#F0E442", "#0072B2",
                 "#D55E00", "#CC79A7", "#999999")
  if (p <= length(okabe_ito)) return(okabe_ito[seq_len(p)])
  grDevices::hcl.colors(p, "viridis")
}

# Times for the x axis: a ts series' time, an xts or zoo series' index (dates
# and times stay dates and times), row numbers otherwise.
time_axis <- function(result) {
  if (inherits(result, "zoo")) {
    return(list(at = zoo::index(result), rows = FALSE))
  }
  if (stats::is.ts(result)) {
    return(list(at = as.numeric(stats::time(result)), rows = FALSE))
  }
  list(at = seq_len(NROW(result)), rows = TRUE)
}

# Lower and upper bounds of every regressor's area in every row: positive
# contributions are stacked above zero in column order, negative ones below.
stack_contributions <- function(values) {
  positive <- pmax(values, 0)
  negative <- pmin(values, 0)
  top_pos <- positive
  bottom_neg <- negative
  for (j in seq_len(ncol(values))[-1]) {
    top_pos[, j] <- top_pos[, j - 1] + positive[, j]
    bottom_neg[, j] <- bottom_neg[, j - 1] + negative[, j]
  }
  is_negative <- values < 0
  upper <- ifelse(is_negative, bottom_neg - negative, top_pos)
  lower <- ifelse(is_negative, bottom_neg, top_pos - positive)
  dim(upper) <- dim(lower) <- dim(values)
  list(lower = lower, upper = upper)
}

# Index vectors of the runs of consecutive TRUE values.
complete_runs <- function(flags) {
  if (!any(flags)) return(list())
  edges <- diff(c(FALSE, flags, FALSE))
  starts <- which(edges == 1)
  ends <- which(edges == -1) - 1
  mapply(seq.int, starts, ends, SIMPLIFY = FALSE)
}

# The element of a list of results `response` names or numbers.
picked_response <- function(result, response) {
  names_of <- names(result)
  pick <- (length(response) == 1 && !is.na(response)) &&
    ((is.numeric(response) && response >= 1 && response <= length(result) &&
        response == trunc(response)) ||
       (is.character(response) && response %in% names_of))
  if (!pick) {
    stop(sprintf(paste("'response' must be the name or number of one",
                       "element of 'result' (%d of them%s), not %s"),
                 length(result),
                 if (length(names_of) > 0) {
                   paste0(": ", paste(names_of, collapse = ", "))
                 } else "",
                 describe_value(response)), call. = FALSE)
  }
  one <- result[[response]]
  label <- if (is.character(response)) response else
    if (length(names_of) > 0) names_of[[response]] else ""
  # a result whose call named its response keeps that name
  if (nzchar(label) && is.null(attr(one, "response")) &&
      is.null(result_kind(one))) {
    attr(one, "response") <- label
  }
  one
}

# An empty plot over the times and values, its time axis drawn for the
# range shown: dates stay dates whatever 'xlim' the user gives, and a
# single time gets a range around it.
time_frame <- function(x_range, y_range, main, xlab, ylab, ..., xlim = NULL) {
  if (is.null(xlim)) {
    xlim <- x_range
    if (length(xlim) == 2 && xlim[1] == xlim[2]) {
      xlim <- xlim + c(-1, 1)
    }
  }
  graphics::plot(xlim, range(y_range), type = "n", main = main, xlab = xlab,
                 ylab = ylab, xlim = xlim, ylim = y_range, xaxt = "n", ...)
  graphics::Axis(xlim, side = 1)
}

# Coefficients over time, one panel per term, each in a band of two
# standard errors either side.
plot_coefficients <- function(result, col = NULL, main = NULL, xlab = NULL,
                              legend = TRUE, ...) {
  coefficients <- plain_values(result$coefficients)
  std_error <- plain_values(result$std.error)
  terms <- colnames(result$coefficients)
  when <- time_axis(result$coefficients)
  k <- ncol(coefficients)
  if (is.null(col)) col <- contribution_palette(k)
  col <- rep_len(col, k)
  response <- attr(result, "response")
  if (is.null(main)) {
    main <- "Moving-window coefficients, with two standard errors"
    if (length(response) == 1) main <- paste0(main, ": ", response)
  }
  if (is.null(xlab)) xlab <- if (when$rows) "Row" else "Time"
  old_par <- graphics::par(mfrow = c(k, 1), mar = c(2, 4, 1, 1),
                           oma = c(2, 0, 2.5, 0))
  on.exit(graphics::par(old_par), add = TRUE)
  for (j in seq_len(k)) {
    lower <- coefficients[, j] - 2 * std_error[, j]
    upper <- coefficients[, j] + 2 * std_error[, j]
    filled <- stats::complete.cases(coefficients[, j], lower, upper)
    y_range <- if (any(filled)) range(lower[filled], upper[filled]) else c(0, 1)
    x_range <- if (any(filled)) range(when$at[filled]) else range(when$at)
    time_frame(x_range, y_range, main = NULL, xlab = "", ylab = terms[j], ...)
    graphics::abline(h = 0, col = "grey60")
    for (run in complete_runs(filled)) {
      t <- when$at[run]
      graphics::polygon(c(t, rev(t)), c(lower[run], rev(upper[run])),
                        col = grDevices::adjustcolor(col[j], alpha.f = 0.3),
                        border = NA)
    }
    graphics::lines(when$at, ifelse(filled, coefficients[, j], NA_real_),
                    col = col[j], lwd = 1.5)
  }
  graphics::mtext(main, side = 3, outer = TRUE, font = 2, line = 1)
  graphics::mtext(xlab, side = 1, outer = TRUE, line = 0.5)
  invisible(list(time = when$at, estimate = coefficients,
                 lower = coefficients - 2 * std_error,
                 upper = coefficients + 2 * std_error))
}

# Dominance at one window (`at`: a time of the result or a row number; the
# last fitted window by default): conditional dominance by subset size, one
# line per player, or complete dominance as a heat map of player against
# player.
plot_dominance <- function(result, what, at, col = NULL, main = NULL,
                           legend = TRUE, ...) {
  general <- result$general
  when <- time_axis(general)
  players <- regressor_labels(general)
  row <- dominance_row(general, when, at)
  response <- attr(result, "response")
  at_text <- if (when$rows) sprintf("row %d", row) else format(when$at[row])
  for_whom <- if (length(response) == 1) paste0(" of ", response) else ""
  if (what == "conditional") {
    values <- unclass(result$conditional)[row, , , drop = TRUE]
    values <- matrix(values, length(players))
    sizes <- seq_len(ncol(values)) - 1
    if (is.null(col)) col <- contribution_palette(length(players))
    col <- rep_len(col, length(players))
    if (is.null(main)) {
      main <- sprintf("Conditional dominance%s at %s", for_whom, at_text)
    }
    y_range <- range(c(0, values), na.rm = TRUE)
    if (!all(is.finite(y_range))) y_range <- c(0, 1)
    graphics::matplot(sizes, t(values), type = "b", pch = 19, lty = 1,
                      col = col, main = main, xlab = "Size of the subset added to",
                      ylab = "Increase in R-squared", ylim = y_range,
                      xaxt = "n", ...)
    graphics::axis(1, at = sizes)
    if (isTRUE(legend)) {
      graphics::legend("topright", legend = players, col = col, lty = 1,
                       pch = 19, bty = "n")
    }
    return(invisible(list(time = when$at[row], values = values)))
  }
  values <- matrix(unclass(result$complete)[row, , , drop = TRUE],
                   length(players), dimnames = list(players, players))
  if (is.null(main)) {
    main <- sprintf("Complete dominance%s at %s", for_whom, at_text)
  }
  n <- length(players)
  shown <- t(values[rev(seq_len(n)), , drop = FALSE])
  graphics::image(seq_len(n), seq_len(n), shown, zlim = c(0, 1),
                  col = grDevices::hcl.colors(11, "Blue-Red 3", rev = TRUE),
                  axes = FALSE, main = main, xlab = "", ylab = "", ...)
  graphics::axis(1, at = seq_len(n), labels = players, tick = FALSE)
  graphics::axis(2, at = seq_len(n), labels = rev(players), tick = FALSE,
                 las = 1)
  graphics::text(rep(seq_len(n), n), rep(seq_len(n), each = n),
                 ifelse(is.na(shown), "", format(round(shown, 2))))
  graphics::mtext(paste("share of coalitions of the others in which the",
                        "row's player adds more than the column's"),
                  side = 3, line = 0.3, cex = 0.8)
  invisible(list(time = when$at[row], values = values))
}

# The row of the window `at` names: a row number, or a time of the result
# (the last window at or before it); the last fitted window by default.
dominance_row <- function(general, when, at) {
  fitted <- which(stats::complete.cases(plain_values(general)))
  if (is.null(at)) {
    if (length(fitted) == 0) {
      stop("the result has no fitted window to show", call. = FALSE)
    }
    return(fitted[length(fitted)])
  }
  if (length(at) != 1 || is.na(at)) {
    stop(sprintf("'at' must be one time or row number of the result, not %s",
                 describe_value(at)), call. = FALSE)
  }
  row <- if (when$rows || (is.numeric(at) && !is.numeric(when$at))) {
    at
  } else {
    max(c(0, which(when$at <= at)))
  }
  if (!(row %in% seq_along(when$at))) {
    stop(sprintf("'at' (%s) is not a time or row number of the result",
                 format(at)), call. = FALSE)
  }
  row
}
