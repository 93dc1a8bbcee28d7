# Relative importance by other measures than the Shapley split, in every
# window: the split itself ("lmg") is glide_shap()'s own computation, the
# others come from the library's measures routine, which reads the same
# window statistics and decides with the same verdict which windows are
# fitted. One type gives a result of class "glide_importance" (a
# "glide_split" with the measure recorded as "type"), several a
# "glide_measures" list of them by type.

importance_types <- c("lmg", "last", "first", "betasq", "pratt", "genizi",
                      "car")

# The measures that are R-squared gains of whole players, and so defined
# for groups of columns and over controls.
player_types <- c("lmg", "last", "first")

glide_importance <- function(x, ...) UseMethod("glide_importance")

glide_importance.default <- function(x, y, width,
                                     weights = rep(1, min(NROW(x), width)),
                                     intercept = TRUE, min_obs = width,
                                     complete_obs = TRUE, mark_na = FALSE,
                                     online = NULL, ..., type = "lmg",
                                     row_weights = NULL,
                                     singular = c("drop", "na"),
                                     groups = NULL, always = NULL) {
  if (...length() > 0) {
    check_no_dots(..., fun = "glide_importance()", topic = "glide_importance")
  }
  type <- checked_types(type)
  check_types_for_players(type, groups, always)
  a <- window_args(importance_limit(type, groups, always),
                   min_obs_given = !missing(min_obs))
  players <- resolve_players(a$x, groups, always, FALSE, a$single)
  if ("lmg" %in% type) check_lmg_players(players)
  values <- importance_values(a, type, groups, always, players)
  a$dropped <- lapply(values, `[[`, "dropped")
  why <- lapply(values, `[[`, "why")
  undefined_warning(values, lapply(why, `!=`, 0L))
  finished(values, a, a$labels[["y"]], importance_maker(type), why)
}

glide_importance.formula <- function(formula, data, ...) {
  xy <- formula_xy(formula, data, ...)
  relabelled(formula_call(glide_importance.default, xy), formula_response(xy))
}

checked_types <- function(type) {
  if (!is.character(type) || length(type) == 0 || anyNA(type)) {
    stop(sprintf("'type' must be one or more of %s, not %s",
                 or_list(dquoted(importance_types)), describe_value(type)),
         call. = FALSE)
  }
  unknown <- setdiff(type, importance_types)
  if (length(unknown) > 0) {
    stop(sprintf("'type' has %s, which %s not a measure: use %s",
                 and_list(dquoted(unknown)),
                 if (length(unknown) == 1) "is" else "are",
                 or_list(dquoted(importance_types))), call. = FALSE)
  }
  if (anyDuplicated(type)) {
    stop(sprintf("'type' has \"%s\" twice", type[anyDuplicated(type)]),
         call. = FALSE)
  }
  type
}

dquoted <- function(items) sprintf("\"%s\"", items)

or_list <- function(items) {
  if (length(items) <= 1) return(items)
  paste(paste(items[-length(items)], collapse = ", "), "or",
        items[length(items)])
}

# Standardized coefficients, correlations and their roots belong to single
# columns in a model of all of them: with groups or controls only the
# measures that are R-squared gains of whole players are defined.
check_types_for_players <- function(type, groups, always) {
  if (is.null(groups) && is.null(always)) return(invisible())
  refused <- setdiff(type, player_types)
  if (length(refused) == 0) return(invisible())
  stop(sprintf("%s %s %s not defined for groups or 'always': use %s",
               if (length(refused) == 1) "type" else "types",
               and_list(dquoted(refused)),
               if (length(refused) == 1) "is" else "are",
               or_list(dquoted(player_types))), call. = FALSE)
}

# The split among single columns is exact up to max_exact_players of them;
# the other measures take any number the rows support.
importance_limit <- function(type, groups, always) {
  if (!"lmg" %in% type || wants_players(groups, always, FALSE)) {
    return(no_column_limit)
  }
  list(max_columns = max_exact_players,
       combine = paste("type \"lmg\" needs fewer: leave it out of 'type',",
                       "or make players of several columns with 'groups'"))
}

check_lmg_players <- function(players) {
  count <- length(players$player_names)
  if (count <= max_exact_players) return(invisible())
  stop(sprintf(paste("there are %d players (groups and single columns",
                     "outside 'always'), but type \"lmg\" supports at most",
                     "%d: combine columns into groups, or leave \"lmg\" out",
                     "of 'type'"), count, max_exact_players), call. = FALSE)
}

# Per response, the values of every type (in the order asked for), the
# full model's R-squared series, whose NA windows are the call's, and how
# many windows dropped dependent columns.
importance_values <- function(a, type, groups, always, players) {
  split <- NULL
  if ("lmg" %in% type) {
    call <- shap_call(a, groups, always, FALSE, "exact", NULL, NULL)
    split <- split_values_of(shap_values(call$args, call$how), call)
  }
  others <- setdiff(type, "lmg")
  series <- NULL
  if (length(others) > 0) {
    series <- by_response(
      .Call(`_tidewise_glide_importance`, a$x, a$y, a$width, a$weights,
            a$intercept, a$min_obs, a$complete_obs, a$mark_na, a$online,
            players$player_of, others, players$player_names, a$row_weights,
            isTRUE(a$drop_dependent)),
      a$y)
  }
  responses <- if (is.null(series)) split$values else series
  values <- lapply(seq_along(responses), function(j) {
    parts <- lapply(type, function(t) {
      if (t == "lmg") {
        split$values[[j]]
      } else {
        measure_series(series[[j]], t, players)
      }
    })
    names(parts) <- type
    if (is.null(series)) {
      return(list(parts = parts, r.squared = parts[["lmg"]],
                  dropped = split$dropped[[j]], why = split$why[[j]]))
    }
    list(parts = parts, r.squared = series[[j]]$r.squared,
         dropped = dropped_windows(series[[j]]),
         why = why_na_codes(series[[j]]))
  })
  names(values) <- names(responses)
  values
}

# One measure of one response, with the window's R-squared (which the
# measure need not add up to) and, with controls, theirs.
measure_series <- function(series, t, players) {
  values <- series[[t]]
  attr(values, "r.squared") <- as.vector(unclass(series$r.squared))
  if (players$always) {
    attr(values, "r.squared.always") <-
      as.vector(unclass(series$r.squared.always))
  }
  values
}

# Windows the split fits but a measure leaves NA: its correlation matrix is
# not numerically positive definite there, or the columns are dependent and
# the call drops them (which only the split, last and first can). Said once
# per call, per measure.
undefined_warning <- function(values, na) {
  counts <- list()
  for (j in seq_along(values)) {
    for (t in setdiff(names(values[[j]]$parts), "lmg")) {
      extra <- sum(window_is_na(values[[j]]$parts[[t]]) & !na[[j]])
      counts[[t]] <- sum(counts[[t]], extra)
    }
  }
  counts <- unlist(counts)
  counts <- counts[counts > 0]
  if (length(counts) == 0) return(invisible())
  what <- if (length(counts) == 1) {
    sprintf("type \"%s\" is undefined in %s fitted windows", names(counts),
            count_text(counts))
  } else {
    sprintf("types %s are undefined in %s fitted windows respectively",
            and_list(dquoted(names(counts))), and_list(count_text(counts)))
  }
  warning(paste0(what, ", where the regressors are collinear or nearly so"),
          call. = FALSE)
}

# What finished() makes of one response's values: a glide_importance for one
# type, a glide_measures list of them for several.
importance_maker <- function(type) {
  if (length(type) == 1) {
    return(function(v, record) {
      as_importance(v$parts[[1]], record, type, v$r.squared)
    })
  }
  function(v, record) {
    parts <- lapply(type, function(t) {
      as_importance(v$parts[[t]], record, t, v$r.squared)
    })
    names(parts) <- type
    structure(with_record(parts, record), class = "glide_measures")
  }
}

# One measure of one response: its values as a split, with the record, the
# class "glide_importance" before "glide_split", the type, and how many
# fitted windows it leaves NA ("undefined", for the measures other than the
# split).
as_importance <- function(values, record, type, r_squared) {
  values <- as_split(values, record)
  attrs <- attributes(values)
  attrs$class <- c("glide_importance", attrs$class)
  attrs$type <- type
  if (type != "lmg") {
    attrs$undefined <- sum(window_is_na(values) & !window_is_na(r_squared))
  }
  attributes(values) <- attrs
  values
}

# What each type measures, for titles.
type_descriptions <- c(
  lmg = "the Shapley split (LMG)",
  last = "what each regressor adds last",
  first = "each regressor's R-squared alone",
  betasq = "squared standardized coefficients",
  pratt = "standardized coefficient times correlation (Pratt)",
  genizi = "Genizi's decomposition (Johnson's relative weights)",
  car = "squared CAR scores"
)

# The types whose values add up to the window's R-squared (over the
# controls, for the split).
additive_types <- c("lmg", "pratt", "genizi", "car")

# The measure of a result of glide_importance(), or NULL for any other.
importance_type <- function(result) {
  if (inherits(result, "glide_importance")) attr(result, "type", exact = TRUE)
}

importance_title <- function(type, response = NULL) {
  of <- if (length(response) == 1 && !is.na(response)) {
    paste0(" of ", response)
  } else ""
  sprintf("Relative importance in the moving-window R-squared%s, type \"%s\": %s",
          of, type, type_descriptions[[type]])
}
