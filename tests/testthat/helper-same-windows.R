# Two results of glide_shap agree window by window: the same form (matrix,
# vector or list of them, with the same dimensions and names), NA in exactly
# the same cells, and every other cell within `tolerance` (absolute:
# contributions and R-squared values are on the scale of one). A list is
# compared element by element. One expectation per call, whose failure names
# the first window (row) where the two differ.
expect_same_windows <- function(got, want, tolerance, label) {
  problems <- window_differences(got, want, tolerance)
  expect(length(problems) == 0,
         paste0(label, ": ", paste(problems, collapse = "; ")))
}

window_differences <- function(got, want, tolerance) {
  if (is.list(want) || is.list(got)) {
    if (!is.list(want) || !is.list(got)) {
      return(sprintf("one is a list, the other is not"))
    }
    if (!identical(names(got), names(want)) || length(got) != length(want)) {
      return(sprintf("names %s, expected %s",
                     paste(names(got), collapse = ", "),
                     paste(names(want), collapse = ", ")))
    }
    return(unlist(lapply(seq_along(want), function(k) {
      found <- window_differences(got[[k]], want[[k]], tolerance)
      if (length(found)) paste0("response ", k, ": ", found)
    })))
  }
  got <- unclass(got)
  want <- unclass(want)
  if (!identical(dim(got), dim(want)) || length(got) != length(want)) {
    return(sprintf("dimensions %s, expected %s",
                   paste(dim(got) %||% length(got), collapse = " x "),
                   paste(dim(want) %||% length(want), collapse = " x ")))
  }
  got <- as.matrix(got)
  want <- as.matrix(want)
  problems <- character(0)
  na_differs <- which(is.na(got) != is.na(want), arr.ind = TRUE)
  if (nrow(na_differs) > 0) {
    first <- na_differs[which.min(na_differs[, 1]), , drop = FALSE]
    problems <- c(problems, sprintf(
      "NA in different cells (%d), the first in window %d, column %d: %s",
      nrow(na_differs), first[1], first[2],
      if (is.na(got[first])) "NA, expected a value" else "a value, expected NA"))
  }
  # equal infinite values differ by NaN
  both <- !is.na(got) & !is.na(want)
  difference <- abs(got - want)
  difference[!both | (both & got == want)] <- 0
  if (max(difference) > tolerance) {
    worst <- which(difference == max(difference), arr.ind = TRUE)[1, ]
    problems <- c(problems, sprintf(
      "differs by %.3g (more than %g) in window %d, column %d",
      max(difference), tolerance, worst[1], worst[2]))
  }
  problems
}

`%||%` <- function(a, b) if (is.null(a)) b else a
