# The calls tools/valgrind.sh runs under valgrind's memcheck: every output
# shape, online and per-window window sums, rows with missing values, empty
# input, and calls ended by a warning made an error (options(warn = 2) and
# tryCatch(warning = )), at sizes small enough for memcheck.
suppressPackageStartupMessages(library(tidewise))
routine <- getNativeSymbolInfo("_tidewise_glide_shap", PACKAGE = "tidewise")

set.seed(41)
n <- 60
x <- matrix(rnorm(n * 3), n, 3, dimnames = list(NULL, c("a", "b", "c")))
y <- drop(x %*% c(1, -1, 0.5)) + rnorm(n)
x_na <- x
x_na[c(5, 17, 18), 2] <- NA
y_na <- y
y_na[c(9, 30)] <- NaN
ym <- cbind(u = y, v = rnorm(n), w = y_na)
decay <- 0.9^(9:0)

shapes <- list(
  "matrix x, vector y" = list(x = x, y = y),
  "matrix x, one-column y" = list(x = x, y = ym[, 1, drop = FALSE]),
  "matrix x, three-column y" = list(x = x, y = ym),
  "vector x, matrix y" = list(x = x[, 1], y = ym),
  "vector x, vector y" = list(x = x[, 1], y = y),
  "matrix x with NA rows" = list(x = x_na, y = y_na),
  "vector x with NA rows" = list(x = x_na[, 2], y = y_na),
  "ts series" = list(x = stats::ts(x, frequency = 12), y = stats::ts(y, frequency = 12))
)
for (label in names(shapes)) {
  s <- shapes[[label]]
  for (intercept in c(TRUE, FALSE)) {
    for (online in c(TRUE, FALSE)) {
      got <- glide_shap(s$x, s$y, 10, weights = decay, intercept = intercept,
                        online = online)
      cat(sprintf("%-26s intercept %-5s online %-5s: %s\n", label, intercept,
                  online, paste(class(got), collapse = "/")))
    }
  }
  # min_obs below the width and rows kept as NA
  invisible(glide_shap(s$x, s$y, 10, min_obs = 4, mark_na = TRUE))
}

# Empty input, zero-column responses and width 1.
invisible(glide_shap(matrix(numeric(0), 0, 2), numeric(0), 2))
invisible(glide_shap(x, matrix(numeric(0), n, 0), 3))
invisible(glide_shap(x, y, 1))

# Calls ended by an R condition: conversions (complex y, min_obs out of
# integer range, complex width), a check warning and an argument error.
ended <- list(
  list(x, complex(real = y, imaginary = 1), 10, rep(1, 10), TRUE, 10L, TRUE, FALSE, TRUE),
  list(x, y, 10, rep(1L, 10), TRUE, 3e9, TRUE, FALSE, TRUE),
  list(x, y, 3 + 1i, rep(1, 10), TRUE, 10L, TRUE, FALSE, TRUE),
  list(x, y, 10, c(1, 3, 2, 5, 4, 1, 3, 2, 5, 4), TRUE, 10L, TRUE, FALSE, TRUE),
  list(x, y, 10, rep(1, 10), TRUE, 10L, FALSE, FALSE, TRUE),
  list(x, y[-1], 10, rep(1, 10), TRUE, 10L, TRUE, FALSE, TRUE)
)
for (args in ended) {
  call <- function() do.call(.Call, c(list(routine), args))
  as_error <- local({
    old <- options(warn = 2)
    on.exit(options(old))
    tryCatch(call(), error = conditionMessage)
  })
  as_caught <- tryCatch(call(), warning = conditionMessage, error = conditionMessage)
  cat(as_error, "|", as_caught, "\n")
}
invisible(gc())
cat("valgrind script done\n")
