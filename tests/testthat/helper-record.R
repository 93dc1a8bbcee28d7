# The attributes a call records on its results (R/result.R). Two calls that
# write the same data differently (a formula and a matrix call, a direct
# call of the routine) record different names or none; comparisons of what
# the library computed leave the record and the result's class out, so that
# every other attribute is still compared.
record_attrs <- c("response", "regressors", "width", "weights", "min_obs",
                  "na.windows", "dropped")
result_classes <- c("glide_split", "glide_boot", "glide_dominance", "glide_lm",
                    "glide_responses")

unrecorded <- function(result, attrs = record_attrs) {
  if (inherits(result, "glide_boot")) {
    result$estimate <- unrecorded(result$estimate, attrs)
    for (name in attrs) attr(result, name) <- NULL
    return(result)
  }
  if (is.list(result) && !is.data.frame(result)) {
    kept <- attributes(result)
    out <- lapply(result, unrecorded, attrs = attrs)
    return(if (is.null(kept$names)) out else stats::setNames(out, kept$names))
  }
  for (name in attrs) attr(result, name) <- NULL
  kept <- setdiff(oldClass(result), result_classes)
  if (all(kept %in% c("matrix", "array"))) kept <- NULL
  class(result) <- kept
  result
}

# Three indices and a DAX made of them, n daily rows from 2021-01-04: as a
# matrix and a vector, and as a data frame with a Date column.
index_fixture <- function(n = 60, seed = 31) {
  set.seed(seed)
  x <- matrix(rnorm(n * 3), n, 3, dimnames = list(NULL, c("SMI", "CAC", "FTSE")))
  dax <- drop(x %*% c(0.6, 0.3, 0.2)) + rnorm(n)
  list(x = x, dax = dax, n = n,
       frame = data.frame(date = as.Date("2021-01-04") + 0:(n - 1), DAX = dax, x))
}
