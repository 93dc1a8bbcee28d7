# Two results of glide_shap agree window by window: the same form (matrix,
# vector or list of them, with the same dimensions), NA in exactly the same
# cells, and every other cell within `tolerance` (absolute: contributions and
# R-squared values are on the scale of one). A list is compared element by
# element. A failure names the first window (row) where the two part.
expect_same_windows <- function(got, want, tolerance, label) {
  if (is.list(want)) {
    expect_true(is.list(got), label = paste(label, "| result is a list"))
    expect_identical(names(got), names(want), label = paste(label, "| names"))
    if (!is.list(got) || length(got) != length(want)) return(invisible())
    for (k in seq_along(want)) {
      expect_same_windows(got[[k]], want[[k]], tolerance,
                          paste0(label, " | response ", k))
    }
    return(invisible())
  }
  got <- unclass(got)
  want <- unclass(want)
  expect_identical(dim(got), dim(want), label = paste(label, "| dim"))
  expect_identical(length(got), length(want), label = paste(label, "| length"))
  if (length(got) != length(want)) return(invisible())
  got <- as.matrix(got)
  want <- as.matrix(want)
  na_differs <- which(is.na(got) != is.na(want), arr.ind = TRUE)
  first <- na_differs[which.min(na_differs[, 1]), , drop = FALSE]
  expect(nrow(na_differs) == 0, sprintf(
    "%s: NA in different cells (%d), the first in window %d, column %d: %s",
    label, nrow(na_differs), first[1], first[2],
    if (nrow(first) && is.na(got[first])) "NA, expected a value" else
      "a value, expected NA"))
  both <- !is.na(got) & !is.na(want)
  difference <- abs(got - want)
  difference[!both] <- 0
  worst <- which(difference == max(difference), arr.ind = TRUE)[1, ]
  expect(max(difference) <= tolerance, sprintf(
    "%s: differs by %.3g (more than %g) in window %d, column %d",
    label, max(difference), tolerance, worst[1], worst[2]))
}
