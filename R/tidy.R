# Results as one long table, for ggplot2 and friends: one row per window
# and regressor.

tidy_contributions <- function(result) {
  if (inherits(result, "glide_boot")) {
    return(tidy_one(result$estimate, NA_character_, boot = result))
  }
  if (is.list(result) && !is.data.frame(result)) {
    responses <- names(result)
    if (is.null(responses)) responses <- as.character(seq_along(result))
    parts <- lapply(seq_along(result), function(k) {
      one <- result[[k]]
      if (inherits(one, "glide_boot")) {
        return(tidy_one(one$estimate, responses[k], boot = one))
      }
      tidy_one(one, responses[k])
    })
    return(do.call(rbind, parts))
  }
  tidy_one(result, NA_character_)
}

# A single result's response is the one its call recorded, if any.
response_of <- function(result, given) {
  if (!is.na(given)) return(given)
  recorded <- attr(result, "response")
  if (length(recorded) == 1) recorded else NA_character_
}

# The long table of one response's result.
tidy_one <- function(result, response, boot = NULL) {
  if (!is_numeric_like(result)) {
    stop(sprintf(paste("'result' must be a result of glide_shap() or",
                       "glide_shap_boot(): a matrix, ts or xts series of",
                       "contributions, or a list of them, not %s"),
                 kind_of(result)), call. = FALSE)
  }
  response <- response_of(result, response)
  when <- time_axis(result)
  values <- unclass(result)
  if (!is.matrix(values)) values <- matrix(values)
  n <- nrow(values)
  regressors <- regressor_labels(result)
  values <- matrix(as.double(values), n)
  r_squared <- rowSums(values)
  always <- attr(result, "r.squared.always")
  if (!is.null(always)) r_squared <- r_squared + always
  out <- data.frame(
    time = when$at[rep(seq_len(n), times = ncol(values))],
    response = rep(response, n * ncol(values)),
    regressor = factor(rep(regressors, each = n), levels = regressors),
    contribution = as.vector(values),
    r.squared = rep(r_squared, times = ncol(values)),
    stringsAsFactors = FALSE
  )
  if (!is.null(boot)) {
    out$std.error <- as.vector(unclass(boot$std.error))
    out$lower <- as.vector(unclass(boot$lower))
    out$upper <- as.vector(unclass(boot$upper))
  }
  out
}
