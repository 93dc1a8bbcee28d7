# Benchmarks of glide_shap: online against per-window window sums, one thread
# against two, and the compiled decomposition against the same numbers
# computed in R with lm.wfit. Run with `make bench`.
library(tidewise)
library(bench)

set.seed(1)
n <- 2000
p <- 4
width <- 250
x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", 1:p)))
y <- drop(x %*% c(1, 0.5, -0.5, 0.2)) + rnorm(n)

# Straight from the definitions: every subset, every window, lm.wfit.
shap_in_r <- function(x, y, width) {
  n <- nrow(x); p <- ncol(x)
  subsets <- lapply(seq_len(2^p - 1), function(k) which(bitwAnd(k, 2^(0:(p - 1))) > 0))
  r2 <- matrix(0, n, 2^p)
  for (k in seq_along(subsets)) {
    for (i in width:n) {
      rows <- (i - width + 1):i
      fit <- lm.wfit(cbind(1, x[rows, subsets[[k]]]), y[rows], rep(1, width))
      r2[i, k + 1] <- 1 - sum(fit$residuals^2) / sum((y[rows] - mean(y[rows]))^2)
    }
  }
  r2[seq_len(width - 1), ] <- NA
  sapply(seq_len(p), function(j) {
    all_subsets <- 0:(2^p - 1)
    without <- all_subsets[bitwAnd(all_subsets, 2^(j - 1)) == 0]
    rowSums(sapply(without, function(s) {
      size <- sum(bitwAnd(s, 2^(0:(p - 1))) > 0)
      factorial(size) * factorial(p - 1 - size) / factorial(p) * (r2[, s + 2^(j - 1) + 1] - r2[, s + 1])
    }))
  })
}

with_threads <- function(k, code) {
  RcppParallel::setThreadOptions(numThreads = k)
  on.exit(RcppParallel::setThreadOptions(numThreads = "auto"))
  force(code)
}

cat(sprintf("n = %d rows, p = %d regressors (%d regressions), width = %d\n\n",
            n, p, 2^p - 1, width))
timings <- bench::mark(
  "online, 2 threads" = with_threads(2, glide_shap(x, y, width)),
  "online, 1 thread" = with_threads(1, glide_shap(x, y, width)),
  "per-window, 2 threads" = with_threads(2, glide_shap(x, y, width, online = FALSE)),
  "per-window, 1 thread" = with_threads(1, glide_shap(x, y, width, online = FALSE)),
  check = function(a, b) isTRUE(all.equal(a, b, tolerance = 1e-9)),
  min_iterations = 5, filter_gc = FALSE
)
reference <- system.time(in_r <- shap_in_r(x, y, width))[["elapsed"]]
stopifnot(isTRUE(all.equal(unname(glide_shap(x, y, width)), in_r, tolerance = 1e-9)))

medians <- c(as.numeric(timings$median), reference)
table <- data.frame(
  method = c(as.character(timings$expression), "R, lm.wfit per window (one run)"),
  seconds = signif(medians, 3),
  "times faster than R" = round(reference / medians, 1),
  check.names = FALSE
)
print(table, row.names = FALSE)
