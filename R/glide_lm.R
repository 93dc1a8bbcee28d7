# The rolling regression itself: the arguments of glide_shap(), checked by the
# same code, and per window the coefficients, standard errors and R-squared
# of the full model in place of its Shapley split.

glide_lm <- function(x, ...) UseMethod("glide_lm")

glide_lm.default <- function(x, y, width,
                             weights = rep(1, min(NROW(x), width)),
                             intercept = TRUE, min_obs = width,
                             complete_obs = TRUE, mark_na = FALSE,
                             online = NULL, ..., row_weights = NULL,
                             singular = c("drop", "na")) {
  check_no_dots(..., fun = "glide_lm()", topic = "glide_lm")
  # the subsets of glide_shap() limit its regressors; one regression does not
  a <- window_args(min_obs_given = !missing(min_obs))
  values <- .Call(`_tidewise_glide_lm`, a$x, a$y, a$width, a$weights,
                  a$intercept, a$min_obs, a$complete_obs, a$mark_na,
                  a$online, a$labels[["x"]], a$row_weights, a$drop_dependent)
  values <- by_response(values, a$y)
  # the library marks the windows fitted with dependent columns dropped
  a$dropped <- lapply(values, dropped_windows)
  why <- lapply(values, why_na_codes)
  finished(values, a, a$labels[["y"]], as_lm, why, model = "lm")
}

glide_lm.formula <- function(formula, data, ...) {
  xy <- formula_xy(formula, data, ...)
  relabelled(formula_call(glide_lm.default, xy), formula_response(xy))
}

# One response's regression: coefficients, std.error and r.squared, each
# with the input's time index and names, and the record on the list.
as_lm <- function(fit, record) {
  fit <- unclass(fit)[c("coefficients", "std.error", "r.squared")]
  structure(with_record(fit, record), class = "glide_lm")
}
