# The rolling regression itself: the arguments of glide_shap(), checked by the
# same code, and per window the coefficients, standard errors and R-squared
# of the full model in place of its Shapley split.

glide_lm <- function(x, ...) UseMethod("glide_lm")

glide_lm.default <- function(x, y, width,
                             weights = rep(1, min(NROW(x), width)),
                             intercept = TRUE, min_obs = width,
                             complete_obs = TRUE, mark_na = FALSE,
                             online = TRUE, ...) {
  x_name <- regressor_name(substitute(x))
  check_no_dots(..., fun = "glide_lm()", topic = "glide_lm")
  # the subsets of glide_shap() limit its regressors; one regression does not
  call_args <- checked_args(x, y, width, weights, intercept, min_obs,
                            complete_obs, mark_na, online, max_columns = NULL)
  call_args$min_obs_given <- !missing(min_obs)
  result <- .Call(`_tidewise_glide_lm`, call_args$x, call_args$y,
                  call_args$width, call_args$weights, call_args$intercept,
                  call_args$min_obs, call_args$complete_obs,
                  call_args$mark_na, call_args$online, x_name)
  warn_about_na(coefficients_by_response(result, call_args$y), call_args,
                model = "lm")
  result
}

glide_lm.formula <- function(formula, data, ...) {
  formula_call(glide_lm.default, formula_xy(formula, data, ...))
}

# What a single regressor given as a vector is called among the
# coefficients: the variable it was passed as, as lm() names it, or "x".
regressor_name <- function(expr) {
  if (is.name(expr)) as.character(expr) else "x"
}

# A window is NA when its coefficients are: a constant response still has
# them, without an R-squared.
coefficients_by_response <- function(result, y) {
  fits <- if (is.matrix(y) && ncol(y) != 1) result else list(result)
  lapply(fits, `[[`, "coefficients")
}
