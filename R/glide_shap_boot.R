# Bands for the split: a block multiplier bootstrap of every window's
# Shapley values, with the point estimates of glide_shap() itself.

glide_shap_boot <- function(x, ...) UseMethod("glide_shap_boot")

glide_shap_boot.formula <- function(formula, data, ...) {
  xy <- formula_xy(formula, data, ...)
  result <- with_formula_names(
    do.call(glide_shap_boot.default, c(list(x = xy$x, y = xy$y), xy$args)))
  response <- formula_response(xy)
  if (!is.null(response)) {
    result$estimate <- relabelled(result$estimate, response)
  }
  result
}

glide_shap_boot.default <- function(x, y, width,
                                    weights = rep(1, min(NROW(x), width)),
                                    intercept = TRUE, min_obs = width,
                                    complete_obs = TRUE, mark_na = FALSE,
                                    online = TRUE, ..., groups = NULL,
                                    always = NULL, replicates = 200,
                                    block = 1, level = 0.90,
                                    type = c("percentile", "normal"),
                                    compare = NULL) {
  x_label <- argument_label(substitute(x), "x")
  y_label <- argument_label(substitute(y), "y")
  check_no_dots(..., fun = "glide_shap_boot()", topic = "glide_shap_boot")
  check_whole(replicates, "replicates", 2, 1e7)
  check_count(width, "width")
  check_whole(block, "block", 1, width,
              sprintf("from 1 to 'width' (%s)", format(width)))
  if (!is.numeric(level) || length(level) != 1 || is.na(level) ||
      level <= 0 || level >= 1) {
    stop(sprintf("'level' must be a single number between 0 and 1, not %s",
                 describe_value(level)), call. = FALSE)
  }
  type <- match.arg(type)

  # the estimate is glide_shap()'s, from the arguments checked once
  call <- shap_call(x, y, width, weights, intercept, min_obs, complete_obs,
                    mark_na, online, groups, always, owen = FALSE,
                    method = "exact", tolerance = 0.002,
                    max_permutations = 2000, min_obs_given = !missing(min_obs),
                    labels = c(y = y_label, x = x_label))
  a <- call$args
  estimate <- shap_result(shap_values(a, call$how), call)
  if (!is.matrix(a$x)) a$x <- as_x_matrix(a$x)
  players <- resolve_players(a$x, groups, always, FALSE)
  pair <- compared_players(compare, players$player_names)
  factors <- window_factors(a$weights, block, NCOL(a$x) + a$intercept, level)
  probs <- c((1 - level) / 2, (1 + level) / 2)
  # the estimate's call above has given the library's warnings about them
  boot <- suppressWarnings(.Call(
    `_tidewise_glide_shap_boot`, a$x, a$y, a$width, a$weights, a$intercept,
    a$min_obs, a$complete_obs, a$mark_na, a$online, players$player_of,
    c(replicates, block, probs, call_seed()), pair))
  estimates <- by_response(estimate, a$y)
  results <- lapply(seq_along(boot), function(z) {
    boot_result(estimates[[z]], boot[[z]], type, level, compare, factors,
                pair)
  })
  names(results) <- names(estimates)
  results <- lapply(results, structure, replicates = replicates,
                    block = block, level = level, type = type)
  as_given(results, a$y)
}

# The two players of `compare` as their numbers, or none.
compared_players <- function(compare, player_names) {
  if (is.null(compare)) return(integer(0))
  if (!is.character(compare) || length(compare) != 2 || anyNA(compare) ||
      compare[1] == compare[2]) {
    stop(sprintf("'compare' must name two different players of %s, not %s",
                 and_list(sprintf("\"%s\"", player_names)),
                 describe_value(compare)), call. = FALSE)
  }
  k <- match(compare, player_names)
  if (anyNA(k)) {
    stop(sprintf("'compare' names \"%s\", which is not a player: the players are %s",
                 compare[is.na(k)][1], and_list(sprintf("\"%s\"", player_names))),
         call. = FALSE)
  }
  k
}

# What a window of width rows does to the replicates' spread, which they
# do not show themselves (see ?glide_shap_boot, Details):
# - the regression's degrees of freedom: the spread is that of estimates
#   with the k coefficients fitted on the same rows, sqrt((n - 1) / (n - k));
# - blocks: their multipliers estimate the long-run variance as a Bartlett
#   kernel of bandwidth `block` would, biased by a share of about r =
#   block / n (the window's effective rows under its weights) and varying
#   with it. The quantile of the resulting t-like ratio is that of Student's
#   t with 3 / (2 r) degrees of freedom over the root of the estimate's mean,
#   1 - r + r^2 / 3, the fixed-b approximation of Kiefer and Vogelsang.
# `std_error` scales the replicates' standard deviation, `widen` the
# distance of the intervals' ends from the estimate.
window_factors <- function(weights, block, n_columns, level) {
  n_rows <- length(weights)
  n_effective <- max(sum(abs(weights))^2 / sum(weights^2), 1)
  if (!is.finite(n_effective)) n_effective <- n_rows
  r <- block / n_effective
  p <- (1 + level) / 2
  fixed_b <- stats::qt(p, df = 3 / (2 * r)) / stats::qnorm(p) /
    sqrt(1 - r + r^2 / 3)
  dof <- sqrt((n_rows - 1) / max(n_rows - n_columns, 1))
  list(std_error = dof, widen = fixed_b * dof, fixed_b = fixed_b)
}

# The ends of intervals moved away from the estimate by a factor.
widened <- function(estimate, end, factor) estimate + factor * (end - estimate)

# The list of one response: the estimate and the bootstrap's figures in its
# shape, time index and names.
boot_result <- function(estimate, boot, type, level, compare, factors, pair) {
  value_names <- colnames(estimate)
  values <- unclass(estimate)
  r_always <- attr(estimate, "r.squared.always")
  full <- rowSums(matrix(as.double(values), NROW(values)))
  if (!is.null(r_always)) full <- full + r_always
  point <- as.double(values)
  std_error <- factors$std_error * boot$std.error
  r2_std_error <- factors$std_error * boot$r.squared[, 1]
  if (type == "normal") {
    z <- stats::qnorm((1 + level) / 2) * factors$fixed_b
    lower <- point - z * std_error
    upper <- point + z * std_error
    r2_lower <- full - z * r2_std_error
    r2_upper <- full + z * r2_std_error
  } else {
    lower <- widened(point, boot$lower, factors$widen)
    upper <- widened(point, boot$upper, factors$widen)
    r2_lower <- widened(full, boot$r.squared[, 2], factors$widen)
    r2_upper <- widened(full, boot$r.squared[, 3], factors$widen)
  }
  out <- list(
    estimate = estimate,
    std.error = shaped_like(std_error, estimate, value_names),
    lower = shaped_like(lower, estimate, value_names),
    upper = shaped_like(upper, estimate, value_names),
    r.squared = shaped_like(cbind(full, r2_lower, r2_upper), estimate,
                            c("estimate", "lower", "upper"))
  )
  if (!is.null(compare)) {
    values <- matrix(point, NROW(values))
    difference <- values[, pair[1]] - values[, pair[2]]
    boot$compare[, 2] <- widened(difference, boot$compare[, 2], factors$widen)
    boot$compare[, 3] <- widened(difference, boot$compare[, 3], factors$widen)
    out$compare <- shaped_like(boot$compare, estimate,
                               c("ahead", "lower", "upper"))
    attr(out$compare, "players") <- compare
  }
  class(out) <- "glide_boot"
  out
}

# values (n x k) with the time index and row names of `like`, columns named
# `column_names`.
shaped_like <- function(values, like, column_names) {
  keep <- attributes(like)
  keep[c("r.squared.always", "std.error", "dim", "dimnames", "names",
         record_names)] <- NULL
  values <- matrix(as.double(values), NROW(like),
                   dimnames = list(rownames(like), column_names))
  attributes(values) <- c(attributes(values), keep)
  values
}

print.glide_boot <- function(x, ...) {
  cat(sprintf(paste("Bootstrap of the Shapley split: %d windows, %d",
                    "players, %d replicates in blocks of %d rows,",
                    "%s intervals at level %s\n"),
              NROW(x$estimate), NCOL(x$estimate), attr(x, "replicates"),
              attr(x, "block"), attr(x, "type"), format(attr(x, "level"))))
  cat("Elements: ", paste(names(unclass(x)), collapse = ", "), "\n", sep = "")
  invisible(x)
}

# The long table of a bootstrap result: tidy_contributions().
as.data.frame.glide_boot <- function(x, row.names = NULL, optional = FALSE,
                                     ...) {
  tidy_contributions(x)
}
