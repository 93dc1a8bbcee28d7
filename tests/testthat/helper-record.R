# The attributes a call records on its results (R/record.R). Two calls that
# write the same data differently (a formula and a matrix call, a column and
# a vector, a direct call of the routine) record different names or none;
# comparisons of what the library computed leave the record out, by name,
# so that every other attribute is still compared.
record_attrs <- c("response", "regressor", "width", "weights", "min_obs",
                  "na.windows")

unrecorded <- function(result, attrs = record_attrs) {
  if (inherits(result, "glide_boot")) {
    result$estimate <- unrecorded(result$estimate, attrs)
    return(result)
  }
  if (is.list(result) && !is.data.frame(result)) {
    return(lapply(result, unrecorded, attrs = attrs))
  }
  for (name in attrs) attr(result, name) <- NULL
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
