# Runs the test suite against the installed package and closes with the line
# "N passed, N failed, N skipped" (the README quotes it); exits non-zero when any test fails or errors.
suppressPackageStartupMessages(library(testthat))
Sys.setenv(RCPP_PARALLEL_NUM_THREADS = Sys.getenv("RCPP_PARALLEL_NUM_THREADS", "2"))
# The slower tests (child processes, long calls) run here, not under CRAN's
# time limits.
Sys.setenv(NOT_CRAN = Sys.getenv("NOT_CRAN", "true"))
results <- test_dir("tests/testthat", package = "tidewise",
                    load_package = "installed", stop_on_failure = FALSE,
                    reporter = ProgressReporter$new(show_praise = FALSE,
                                                    update_interval = Inf))
df <- as.data.frame(results)
n_failed <- sum(df$failed) + sum(df$error)
n_passed <- sum(df$passed)
cat(sprintf("%d passed, %d failed, %d skipped\n", n_passed, n_failed, sum(df$skipped)))
quit(status = if (n_failed > 0) 1 else 0)
