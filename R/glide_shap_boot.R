# Bands for the split: a block multiplier bootstrap of every window's
# Shapley values, with the point estimates of glide_shap() itself.

glide_shap_boot <- function(x, ...) UseMethod("glide_shap_boot")

glide_shap_boot.formula <- function(formula, data, ...) {
  xy <- formula_xy(formula, data, ...)
  relabelled(formula_call(glide_shap_boot.default, xy), formula_response(xy))
}

glide_shap_boot.default <- function(x, y, width,
                                    weights = rep(1, min(NROW(x), width)),
                                    intercept = TRUE, min_obs = width,
                                    complete_obs = TRUE, mark_na = FALSE,
                                    online = NULL, ..., row_weights = NULL,
                                    singular = c("drop", "na"),
                                    groups = NULL, always = NULL,
                                    owen = FALSE,
                                    method = c("exact", "sample"),
                                    tolerance = 0.002,
                                    max_permutations = 2000,
                                    replicates = 200,
                                    block = "auto", level = 0.90,
                                    type = c("percentile", "normal"),
                                    compare = NULL, keep = NULL) {
  check_no_dots(..., fun = "glide_shap_boot()", topic = "glide_shap_boot")
  check_whole(replicates, "replicates", 2, 1e7)
  check_count(width, "width")
  block_rule <- checked_block(block, width)
  if (!is.numeric(level) || length(level) != 1 || is.na(level) ||
      level <= 0 || level >= 1) {
    stop(sprintf("'level' must be a single number between 0 and 1, not %s",
                 describe_value(level)), call. = FALSE)
  }
  type <- match.arg(type)
  method <- checked_method(method)

  a <- window_args(shap_limit(method, groups, always, owen),
                   min_obs_given = !missing(min_obs))
  call <- shap_call(a, groups, always, owen, method, tolerance,
                    max_permutations)
  players <- resolve_players(a$x, groups, always, owen, a$single)
  rule <- split_rule(method, owen)
  # the replicates sample orders of their own, from a seed of their own
  sampling <- if (rule == "sample") {
    c(tolerance, max_permutations, call_seed())
  }
  pair <- compared_players(compare, players$value_names)
  if (block_rule == "auto") block <- auto_block(a$x, a$y, a$weights, a$width)
  kept <- kept_windows(keep, a$x, replicates,
                       length(players$value_names) + 1, NCOL(a$y))
  factors <- window_factors(a$weights, block, NCOL(a$x) + a$intercept, level)
  probs <- c((1 - level) / 2, (1 + level) / 2)
  # The replicates first: the library refuses a number of them that memory
  # cannot hold before it starts. The estimate's call below gives the
  # library's warnings about the arguments.
  boot <- suppressWarnings(.Call(
    `_tidewise_glide_shap_boot`, a$x, a$y, a$width, a$weights, a$intercept,
    a$min_obs, a$complete_obs, a$mark_na, a$online, players$player_of,
    c(replicates, block, probs, call_seed(), kept), pair, a$row_weights,
    isTRUE(a$drop_dependent), rule, sampling))
  # the estimate is glide_shap()'s, from the arguments checked once
  estimate <- shap_result(shap_values(a, call$how), call)
  estimates <- per_response(estimate)
  results <- lapply(seq_along(boot), function(z) {
    one <- boot_result(estimates[[z]], boot[[z]], type, level, compare,
                       factors, pair)
    structure(with_record(one, record_of(estimates[[z]])),
              replicates = replicates, block = block,
              block.rule = block_rule, level = level, type = type,
              factors = factors,
              kept = kept_replicates(boot[[z]]$replicates, kept,
                                     regressor_labels(estimates[[z]])))
  })
  as_responses(results, names(estimate))
}

# "auto" or "given": how the block is chosen; a given block is checked.
checked_block <- function(block, width) {
  if (identical(block, "auto")) return("auto")
  if (!is.numeric(block) || length(block) != 1 || is.na(block) ||
      block != round(block) || block < 1 || block > width) {
    stop(sprintf(paste("'block' must be \"auto\" or a single whole number",
                       "from 1 to 'width' (%s), not %s"),
                 format(width), describe_value(block)), call. = FALSE)
  }
  "given"
}

# Keeping every window's replicates costs R x (P + 1) doubles per window and
# response; below this many bytes they are kept unless `keep` says otherwise.
keep_bytes_default <- 64 * 1024^2

# The rows (1-based, increasing) of the windows whose replicates the call
# keeps for contribution_change(): `keep` NULL keeps every window's when
# they fit in keep_bytes_default, TRUE every window's, FALSE none, and times
# of the windows (as contribution_change() takes them) those windows'.
kept_windows <- function(keep, x, replicates, n_series, q) {
  n <- NROW(x)
  if (is.null(keep)) {
    bytes <- 8 * replicates * n_series * q * n
    return(if (bytes <= keep_bytes_default) seq_len(n) else integer(0))
  }
  if (isTRUE(keep)) return(seq_len(n))
  if (isFALSE(keep)) return(integer(0))
  sort(unique(window_rows(x, keep, "keep")))
}

# The kept replicates of one response as an array (replicate, player or
# "r.squared", window), the windows' rows as the attribute "rows".
kept_replicates <- function(values, rows, player_names) {
  dimnames(values) <- list(NULL, c(player_names, "r.squared"), NULL)
  attr(values, "rows") <- as.integer(rows)
  values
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

# What a window does to the replicates' spread, which they do not show
# themselves (see ?glide_shap_boot, Details). The replicates' variance is a
# block-kernel variance of the window's weighted influence, whose sum over
# the window is zero; its mean and its degrees of freedom follow from the
# weights and the blocks alone, taking the influence of the rows as
# independent with equal variance (the working model of fixed-b theory and
# of the Bell-McCaffrey degrees of freedom):
# - `std_error` scales the replicates' standard deviation to the estimate's:
#   the root of the variance the weights give over the mean of the block
#   variance, times sqrt((n_h - 1) / (n_h - k)) for the k columns fitted on
#   the same rows, n_h the window's rows as their leverage counts them;
# - `quantile` is Student's t with the block variance's degrees of freedom;
# - `widen` moves the percentile interval's ends away from the estimate by
#   both, relative to the normal quantile.
window_factors <- function(weights, block, n_columns, level) {
  # the factors do not depend on the weights' scale; scaled to a largest
  # weight of 1, their squares and cubes neither underflow nor overflow
  w <- abs(as.double(weights))
  if (!any(w > 0)) w[] <- 1
  w <- w / max(w)
  moments <- block_variance_moments(w, block)
  # a window of one row: its replicates cannot spread
  if (!(moments$mean > 0)) moments <- list(mean = 1, df = Inf)
  n_h <- leverage_rows(w)
  # with no more rows than columns a fit has no residual spread to correct
  dof <- if (n_h > n_columns) sqrt((n_h - 1) / (n_h - n_columns)) else 1
  std_error <- dof / sqrt(moments$mean)
  p <- (1 + level) / 2
  quantile <- stats::qt(p, df = moments$df)
  normal <- stats::qnorm(p)
  if (p == 1) {
    # a level within rounding of 1: (1 + level) / 2 rounds to 1, where the
    # upper tail keeps what is left of the level
    tail <- (1 - level) / 2
    quantile <- stats::qt(tail, df = moments$df, lower.tail = FALSE)
    normal <- stats::qnorm(tail, lower.tail = FALSE)
  }
  # a level so close to 0 that both quantiles are 0: their ratio's limit
  widen <- if (normal > 0) std_error * quantile / normal else
    std_error * stats::dnorm(0) / stats::dt(0, df = moments$df)
  list(std_error = std_error, quantile = quantile, widen = widen)
}

# The rows of a window as the leverage of a weighted fit counts them: with
# n_h of them a fitted column takes 1 / n_h of the residuals' weighted
# squares, as 1 / n does for equal weights.
leverage_rows <- function(w) {
  total <- sum(w)
  squares <- sum(w^2)
  share <- 2 * sum(w^3) / (total * squares) - squares / total^2
  if (!is.finite(share) || share <= 0) return(length(w))
  1 / share
}

# The mean, relative to the true variance, and the degrees of freedom of the
# block multiplier variance of a weighted mean of independent rows of unit
# variance, averaged over the replicates' random offsets of the blocks.
# Rows s and t share a multiplier with probability kappa(s - t) = max(0, 1 -
# |s - t| / block), so the variance is u' K u / W^2, K = diag(w) T diag(w)
# with T the Bartlett matrix of kappa and u the rows' influence less its
# weighted mean, u = C e with C = I - 1 w' / W. With M = C' K C, the mean is
# tr(M) and the variance 2 tr(M^2), against the true w' w: the degrees of
# freedom are tr(M)^2 / tr(M^2). M is K plus a matrix of rank two in w and
# k = K 1, so both traces take O(n log n) steps.
block_variance_moments <- function(w, block) {
  total <- sum(w)
  squares <- sum(w^2)
  bartlett <- function(v) w * bartlett_product(w * v, block)
  k <- bartlett(rep(1, length(w)))
  c0 <- sum(k) / total^2
  trace_m <- squares - 2 * sum(w * k) / total + c0 * squares
  gram <- matrix(c(squares, sum(w * k), sum(w * k), sum(k^2)), 2)
  shift <- matrix(c(c0, -1 / total, -1 / total, 0), 2)
  rank_two <- sum(diag(shift %*% gram %*% shift %*% gram))
  cross <- -2 * sum(w * bartlett(k)) / total + c0 * sum(w * bartlett(w))
  square <- bartlett_square_sum(w^2, block) + 2 * cross + rank_two
  list(mean = trace_m / squares,
       df = if (square > 0) trace_m^2 / square else Inf)
}

# T v for the Bartlett matrix T[s, t] = max(0, 1 - |s - t| / block): the
# kernel is a box of `block` rows convolved with itself, so two running
# sums give it in O(n).
bartlett_product <- function(v, block) {
  padded <- c(rep(0, block - 1), v, rep(0, block - 1))
  box <- function(x) {
    s <- c(0, cumsum(x))
    s[(block + 1):length(s)] - s[seq_len(length(s) - block)]
  }
  box(box(padded)) / block
}

# sum over s, t of a[s] a[t] kappa(s - t)^2, from the lagged products of a
# (by the fast Fourier transform, O(n log n) for any block).
bartlett_square_sum <- function(a, block) {
  n <- length(a)
  lags <- min(block, n) - 1
  size <- stats::nextn(2 * n)
  spectrum <- stats::fft(c(a, rep(0, size - n)))
  lagged <- Re(stats::fft(Mod(spectrum)^2, inverse = TRUE))[seq_len(lags + 1)] /
    size
  kappa <- 1 - (0:lags) / block
  lagged[1] <- sum(a^2)
  lagged[1] + 2 * sum(kappa[-1]^2 * lagged[-1])
}

# The interval of the difference between two players' contributions, which
# lies within what the players explain either way (no contribution is
# negative): from the library's summary of the replicates' differences
# (`summary`: share ahead, the quantiles at the ends, the median, the
# standard error), the percentile interval as the quantiles' spread below
# and above the median about the estimate, the normal one as the estimate
# plus and minus the standard error times the quantile; either holds the
# estimate and stays within the range.
difference_interval <- function(difference, summary, explained, type, factors) {
  if (type == "normal") {
    spread <- factors$quantile * factors$std_error * summary[, 5]
    lower <- difference - spread
    upper <- difference + spread
  } else {
    lower <- difference - factors$widen * (summary[, 4] - summary[, 2])
    upper <- difference + factors$widen * (summary[, 3] - summary[, 4])
  }
  top <- rep_len(explained, length(difference))
  list(lower = pmin(pmax(lower, -top), difference),
       upper = pmax(pmin(upper, top), difference))
}

# Intervals live on the logit scale of a value's share of its range [0,
# top]: a contribution's range is what the players explain in its window,
# R-squared's is [0, 1]. Mapped back, every interval lies in the range and
# holds the estimate, and a contribution near 0 gets an interval that is
# long on the side away from 0, as its replicates are. Shares within `edge`
# of 0 or 1 are held there, so that the scale stays finite, and an end that
# reaches the edge is the range's end itself.
share_edge <- 1e-10

share_logit <- function(value, top) {
  stats::qlogis(pmin(pmax(value / top, share_edge), 1 - share_edge))
}

from_share_logit <- function(g, top) {
  top <- rep_len(top, length(g))
  value <- top * stats::plogis(g)
  value[which(g <= stats::qlogis(share_edge))] <- 0
  at_top <- which(g >= stats::qlogis(1 - share_edge))
  value[at_top] <- top[at_top]
  value
}

# The interval from the replicates' quantiles: on the logit scale their
# spread below and above the replicates' median, moved by `factor` (the
# window's correction) and put either side of the estimate. Measuring the
# spread from the median rather than from the estimate keeps the estimate
# inside the interval when the replicates sit to one side of it, as they do
# for a contribution near 0 (the replicates' own bias).
share_interval <- function(estimate, lower, centre, upper, top, factor) {
  g <- share_logit(estimate, top)
  mid <- share_logit(centre, top)
  below <- mid - share_logit(lower, top)
  above <- share_logit(upper, top) - mid
  bounded(list(lower = from_share_logit(g - factor * below, top),
               upper = from_share_logit(g + factor * above, top)),
          estimate, top)
}

# The normal interval on the same scale: the standard error carried over by
# the logit's derivative at the estimate.
share_normal <- function(estimate, std_error, top, quantile) {
  g <- share_logit(estimate, top)
  share <- pmin(pmax(estimate / top, share_edge), 1 - share_edge)
  spread <- quantile * std_error / (top * share * (1 - share))
  bounded(list(lower = from_share_logit(g - spread, top),
               upper = from_share_logit(g + spread, top)),
          estimate, top)
}

# The back transform's rounding put right: the ends within the range and
# around the estimate, the estimate winning where it lies a rounding error
# outside the range; a window whose range is empty (nothing explained) has
# the interval [0, 0].
bounded <- function(ends, estimate, top) {
  top <- rep_len(top, length(estimate))
  empty <- which(top <= 0)
  ends$lower <- pmin(pmax(ends$lower, 0), estimate)
  ends$upper <- pmax(pmin(ends$upper, top), estimate)
  ends$lower[empty] <- 0
  ends$upper[empty] <- 0
  ends
}

# The list of one response: the estimate and the bootstrap's figures in its
# shape, time index and names.
boot_result <- function(estimate, boot, type, level, compare, factors, pair) {
  value_names <- colnames(estimate)
  values <- unclass(estimate)
  r_always <- attr(estimate, "r.squared.always")
  full <- rowSums(matrix(as.double(values), NROW(values)))
  if (!is.null(r_always)) full <- full + r_always
  point <- as.double(values)
  # a contribution's range: what the players explain in its window; a
  # single player's contribution is that R-squared itself, whose range is
  # what the controls leave
  explained <- if (is.null(r_always)) full else full - r_always
  if (NCOL(values) == 1) {
    explained <- if (is.null(r_always)) 1 else 1 - r_always
  }
  top <- rep(explained, NCOL(values))
  std_error <- factors$std_error * boot$std.error
  r2_std_error <- factors$std_error * boot$r.squared[, 1]
  if (type == "normal") {
    z <- factors$quantile
    ends <- share_normal(point, std_error, top, z)
    r2 <- share_normal(full, r2_std_error, 1, z)
  } else {
    ends <- share_interval(point, boot$lower, boot$median, boot$upper, top,
                           factors$widen)
    r2 <- share_interval(full, boot$r.squared[, 2], boot$r.squared[, 4],
                         boot$r.squared[, 3], 1, factors$widen)
  }
  like <- split_values(estimate)
  out <- list(
    estimate = estimate,
    std.error = shaped_like(std_error, like, value_names),
    lower = shaped_like(ends$lower, like, value_names),
    upper = shaped_like(ends$upper, like, value_names),
    r.squared = shaped_like(cbind(full, r2$lower, r2$upper), like,
                            c("estimate", "lower", "upper"))
  )
  if (!is.null(compare)) {
    values <- matrix(point, NROW(values))
    difference <- values[, pair[1]] - values[, pair[2]]
    ends <- difference_interval(difference, boot$compare, explained, type,
                                factors)
    out$compare <- shaped_like(cbind(boot$compare[, 1], ends$lower, ends$upper),
                               like, c("ahead", "lower", "upper"))
    attr(out$compare, "players") <- compare
  }
  structure(out, class = "glide_boot")
}

# values (n x k) with the time index and row names of `like` (a split's
# values without its record, split_values()), columns named
# `column_names`, dressed as the library dresses its own output.
shaped_like <- function(values, like, column_names) {
  values <- matrix(as.double(values), NROW(like),
                   dimnames = list(NULL, column_names))
  .Call(`_tidewise_dress_output`, values, like)
}

print.glide_boot <- function(x, ...) {
  cat(sprintf(paste("Bootstrap of the Shapley split: %d windows, %d",
                    "players, %d replicates in blocks of %d rows%s,",
                    "%s intervals at level %s\n"),
              NROW(x$estimate), NCOL(x$estimate), attr(x, "replicates"),
              attr(x, "block"),
              if (identical(attr(x, "block.rule"), "auto")) {
                " (chosen from the data)"
              } else "",
              attr(x, "type"), format(attr(x, "level"))))
  cat("Elements: ", paste(names(unclass(x)), collapse = ", "), "\n", sep = "")
  invisible(x)
}
