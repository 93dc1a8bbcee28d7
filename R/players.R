# Players made of several columns (`groups`), columns in every model
# (`always`), Owen values and dominance statistics: the arguments are
# resolved here into the player of every column, and the library's
# per-response series are shaped into what glide_shap() and
# glide_dominance() return.

# Whether a call asks for more than the plain split.
wants_players <- function(groups, always, owen) {
  !is.null(groups) || !is.null(always) || !isFALSE(owen)
}

# The names the columns of x go by: their own, or x1, x2, ... as glide_lm()
# names them.
x_column_names <- function(x) {
  given <- colnames(x)
  if (is.null(given)) paste0("x", seq_len(ncol(x))) else given
}

# The columns of a call's regressors, as its messages name them: the
# columns of 'x', or for covariance input the regressors of 'S'.
x_columns_source <- list(name = "'x'", column = "column", columns = "columns")

# One element of `groups` or `always` as column indices of x; `what`
# describes it in messages, `source` the regressors.
resolve_columns <- function(columns, x, what, source = x_columns_source) {
  if (is.character(columns)) {
    found <- match(columns, colnames(x))
    unknown <- columns[is.na(found)]
    if (length(unknown) > 0) {
      stop(sprintf("%s names %s \"%s\", which is not a %s of %s",
                   what, source$column, unknown[1], source$column,
                   source$name), call. = FALSE)
    }
    return(found)
  }
  if (is.numeric(columns) && all(is.finite(columns)) &&
      all(columns == round(columns))) {
    bad <- columns[columns < 1 | columns > ncol(x)]
    if (length(bad) > 0) {
      stop(sprintf("%s has index %s, but %s has %d %s", what,
                   format(bad[1]), source$name, ncol(x), source$columns),
           call. = FALSE)
    }
    return(as.integer(columns))
  }
  stop(sprintf("%s must be %s names or indices of %s, not %s", what,
               source$column, source$name, describe_value(columns)),
       call. = FALSE)
}

# The player of every column of x (0 for a column in `always`), players
# numbered in order of their first column, with their names and the names
# of the value columns (the players, or the columns outside `always` for
# Owen values). `single` is the kind of a single regressor given as a
# vector, which cannot be grouped.
resolve_players <- function(x, groups, always, owen, single = NULL,
                            source = x_columns_source) {
  check_flag(owen, "owen")
  if (!is.null(single)) {
    given <- c("'groups'", "'always'", "owen = TRUE")[
      c(!is.null(groups), !is.null(always), isTRUE(owen))]
    if (length(given) > 0) {
      stop(sprintf(paste("%s %s a matrix 'x' of several regressors, but 'x'",
                         "is a single regressor (%s)"),
                   and_list(given),
                   if (length(given) == 1) "needs" else "need", single),
           call. = FALSE)
    }
  }
  labels <- x_column_names(x)
  p <- ncol(x)
  in_always <- if (is.null(always)) integer(0) else
    unique(resolve_columns(always, x, "'always'", source))
  group_of <- rep(NA_character_, p)
  if (!is.null(groups)) {
    if (!is.list(groups) || is.data.frame(groups)) {
      stop(sprintf("'groups' must be a named list of %s names or indices of %s",
                   source$column, source$name), call. = FALSE)
    }
    group_names <- names(groups)
    if (is.null(group_names)) group_names <- rep("", length(groups))
    for (k in seq_along(groups)) {
      if (is.na(group_names[k]) || !nzchar(group_names[k])) {
        stop(sprintf(paste("group %d of 'groups' has no name: every group",
                           "needs one, which names its column in the result"),
                     k), call. = FALSE)
      }
      what <- sprintf("group \"%s\"", group_names[k])
      if (length(groups[[k]]) == 0) {
        stop(sprintf("%s of 'groups' is empty", what), call. = FALSE)
      }
      for (j in unique(resolve_columns(groups[[k]], x, what, source))) {
        if (!is.na(group_of[j])) {
          stop(sprintf(paste("column \"%s\" is in groups \"%s\" and \"%s\":",
                             "a column can be in one group only"),
                       labels[j], group_of[j], group_names[k]), call. = FALSE)
        }
        if (j %in% in_always) {
          stop(sprintf(paste("column \"%s\" is in group \"%s\" and in",
                             "'always': a column can be in one of them only"),
                       labels[j], group_names[k]), call. = FALSE)
        }
        group_of[j] <- group_names[k]
      }
    }
    if (anyDuplicated(group_names)) {
      stop(sprintf("'groups' has two groups named \"%s\"",
                   group_names[anyDuplicated(group_names)]), call. = FALSE)
    }
    single <- setdiff(seq_len(p), c(in_always, which(!is.na(group_of))))
    clash <- intersect(group_names, labels[single])
    if (length(clash) > 0) {
      stop(sprintf(paste("group \"%s\" has the name of column \"%s\", which",
                         "is in no group: rename the group"), clash[1],
                   clash[1]), call. = FALSE)
    }
  } else if (isTRUE(owen)) {
    stop(paste("owen = TRUE needs 'groups': Owen values split each group's",
               "share among its columns"), call. = FALSE)
  }
  player_of <- integer(p)
  player_names <- character(0)
  for (j in seq_len(p)) {
    if (j %in% in_always) next
    name <- if (is.na(group_of[j])) labels[j] else group_of[j]
    k <- match(name, player_names)
    if (is.na(k)) {
      player_names <- c(player_names, name)
      k <- length(player_names)
    }
    player_of[j] <- k
  }
  value_names <- if (isTRUE(owen)) labels[player_of > 0] else player_names
  list(player_of = player_of, player_names = player_names,
       value_names = value_names, always = length(in_always) > 0)
}

call_players <- function(a, players, rule, sampling = NULL) {
  .Call(`_tidewise_glide_players`, a$x, a$y, a$width, a$weights, a$intercept,
        a$min_obs, a$complete_obs, a$mark_na, a$online, players$player_of,
        rule, players$value_names, players$player_names, sampling,
        a$row_weights, isTRUE(a$drop_dependent))
}

checked_method <- function(method) {
  if (identical(method, c("exact", "sample"))) return("exact")
  if (!is.character(method) || length(method) != 1 || is.na(method) ||
      !method %in% c("exact", "sample")) {
    stop(sprintf("'method' must be \"exact\" or \"sample\", not %s",
                 describe_value(method)), call. = FALSE)
  }
  method
}

# How a call estimates the Shapley values from random orders of the
# players: the values carry their standard errors as the attribute
# "std.error", a plain matrix of their shape (sampled_values()).
sample_how <- function(a, groups, always, owen, tolerance, max_permutations,
                       source = x_columns_source) {
  if (!is.numeric(tolerance) || length(tolerance) != 1 ||
      !is.finite(tolerance) || tolerance <= 0) {
    stop(sprintf("'tolerance' must be a single positive number, not %s",
                 describe_value(tolerance)), call. = FALSE)
  }
  check_whole(max_permutations, "max_permutations", 2, .Machine$integer.max)
  if (isTRUE(owen)) {
    stop("owen = TRUE needs method = \"exact\"", call. = FALSE)
  }
  list(kind = "sample", players = resolve_players(a$x, groups, always, FALSE, a$single,
                                 source),
       rule = split_rule("sample", FALSE),
       sampling = c(tolerance, max_permutations, call_seed()))
}

sampled_values <- function(series, players) {
  values <- player_values(series, players)
  std_error <- unclass(series$std.error)
  attributes(std_error) <- list(dim = dim(std_error),
                                dimnames = list(NULL, players$value_names))
  attr(values, "std.error") <- std_error
  values
}

# The seed of a call's streams of random numbers, as two 31-bit halves,
# drawn from R's generator: set.seed() then fixes every draw of the call,
# whatever the threads.
call_seed <- function() as.numeric(sample.int(2147483647L, 2))

# The per-response results of the library as a list, one per response.
by_response <- function(result, y) {
  if (is.matrix(y) && ncol(y) != 1) result else list(result)
}

# The values of one response, carrying the controls' R-squared as the
# attribute "r.squared.always" when there are controls.
player_values <- function(series, players) {
  values <- series$values
  if (players$always) {
    attr(values, "r.squared.always") <-
      as.vector(unclass(series$r.squared.always))
  }
  values
}

# The time of every row of x in a form plot() takes: an xts index, the times
# of a ts series (as plot_contributions() reads them), NULL for plain data
# (the row names carry what there is).
row_times <- function(x) {
  when <- time_axis(x)
  if (when$rows) NULL else when$at
}

with_times <- function(array, x) {
  attr(array, "time") <- row_times(x)
  array
}

# How a call splits among players other than single columns, or with
# controls, or by Owen values.
players_how <- function(a, groups, always, owen) {
  players <- resolve_players(a$x, groups, always, owen, a$single)
  list(kind = "players", players = players,
       rule = split_rule("exact", owen), sampling = NULL)
}

# The library's value rule of a split (its rule table has one row for each):
# the Shapley value, its Owen form over groups, or its estimate from sampled
# orders of the players.
split_rule <- function(method, owen) {
  if (method == "sample") "sample" else if (isTRUE(owen)) "owen" else "shapley"
}

glide_dominance <- function(x, ...) UseMethod("glide_dominance")

glide_dominance.default <- function(x, y, width,
                                    weights = rep(1, min(NROW(x), width)),
                                    intercept = TRUE, min_obs = width,
                                    complete_obs = TRUE, mark_na = FALSE,
                                    online = NULL, ..., row_weights = NULL,
                                    singular = c("drop", "na"),
                                    groups = NULL, always = NULL) {
  check_no_dots(..., fun = "glide_dominance()", topic = "glide_dominance")
  a <- window_args(min_obs_given = !missing(min_obs))
  players <- resolve_players(a$x, groups, always, FALSE, a$single)
  outputs <- by_response(call_players(a, players, "dominance"), a$y)
  a$dropped <- lapply(outputs, dropped_windows)
  values <- lapply(outputs, function(series) {
    list(general = player_values(series, players),
         conditional = with_times(series$conditional, a$x),
         complete = with_times(series$complete, a$x))
  })
  finished(values, a, a$labels[["y"]], as_dominance,
           lapply(outputs, why_na_codes))
}

glide_dominance.formula <- function(formula, data, ...) {
  xy <- formula_xy(formula, data, ...)
  relabelled(formula_call(glide_dominance.default, xy), formula_response(xy))
}

# One response's dominance statistics: general dominance (the split, with
# its record), conditional and complete, and the record on the list.
as_dominance <- function(parts, record) {
  parts$general <- as_split(parts$general, record)
  structure(with_record(parts, record), class = "glide_dominance")
}
