# One run of C1's instruction count: glide_shap() called `n` times on C1's
# data through one interface, in the library given first (empty: the
# default). bench/bench.R runs this under callgrind for 0 and for n calls;
# the difference over n is the instructions of one call, which the
# machine's load does not move.
args <- commandArgs(TRUE)
if (nzchar(args[1])) .libPaths(c(args[1], .libPaths()))
suppressMessages(library(tidewise))
Sys.setenv(RCPP_PARALLEL_NUM_THREADS = 1)
returns <- diff(log(EuStockMarkets))[1:100, ]
x <- returns[, c("SMI", "CAC", "FTSE")]
y <- returns[, "DAX"]
n <- as.integer(args[2])
interface <- args[3]
# one call of each first, so that both counts include loading and first use
glide_shap(x, y, width = 20)
glide_shap(DAX ~ SMI + CAC + FTSE, data = returns, width = 20)
if (interface == "matrix") {
  for (i in seq_len(n)) glide_shap(x, y, width = 20)
} else {
  for (i in seq_len(n)) glide_shap(DAX ~ SMI + CAC + FTSE, data = returns, width = 20)
}
