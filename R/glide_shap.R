# The R face of the compiled routine: it passes the nine arguments, in order,
# and checks nothing itself, so the library's messages reach the user as they
# are. A data frame is taken as the numeric matrix of its columns.
glide_shap <- function(x, y, width, weights = rep(1, width), intercept = TRUE,
                       min_obs = width, complete_obs = TRUE, mark_na = FALSE,
                       online = TRUE) {
  if (is.data.frame(x)) x <- data.matrix(x)
  if (is.data.frame(y)) y <- data.matrix(y)
  .Call(`_tidewise_glide_shap`, x, y, width, weights, intercept, min_obs,
        complete_obs, mark_na, online)
}
