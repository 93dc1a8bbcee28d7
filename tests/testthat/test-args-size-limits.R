# A problem too large for memory (twenty regressors, thousands of rows) ends in an ordinary R error that says what was too large, not in an allocator's or Armadillo's message.

test_that("twenty regressors too many for memory end in an ordinary R error", {
  # Under a bound on the address space the child's allocations must fail:
  # the contributions of 12 responses on 20 regressors over 150,000 rows
  # take about 290 MB. Should they ever fit, the computation would run for
  # minutes: it is stopped, and the test skipped.
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if(asan_preloaded(), "ulimit -v cannot bound an ASan process")
  out <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(c(out, script)))
  writeLines(c(
    "suppressPackageStartupMessages(library(tidewise))",
    "set.seed(93)",
    "x <- matrix(rnorm(150000 * 20), 150000, 20)",
    "y <- drop(x %*% rnorm(20)) + matrix(rnorm(150000 * 12), 150000, 12)",
    "got <- tryCatch(dim(glide_shap(x, y, 250)), error = function(e) e)",
    sprintf("saveRDS(got, %s)", deparse(out))
  ), script)
  # R, the package and its libraries take about 150 MB of address space;
  # the problem itself gets about 250 MB
  command <- sprintf(
    "ulimit -v 400000 && R_LIBS=%s RCPP_PARALLEL_NUM_THREADS=2 exec %s --vanilla %s",
    shQuote(paste(.libPaths(), collapse = ":")),
    shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script)
  )
  status <- suppressWarnings(system2("bash", c("-c", shQuote(command)),
                                     stdout = FALSE, stderr = FALSE,
                                     timeout = 30))
  if (!file.exists(out)) {
    skip_if(identical(status, 124L), "the computation fits in the bound and runs long")
    fail(paste("the child R session ended without a result, status", status))
    return(invisible())
  }
  got <- readRDS(out)
  expect_s3_class(got, "error")
  msg <- conditionMessage(got)
  # R's own "cannot allocate vector of size" or the library's "cannot
  # allocate ... Mb for the window statistics"
  expect_match(msg, "cannot allocate", fixed = TRUE)
  for (foreign in c("bad_alloc", "requested size is too large",
                    "c++ exception (unknown reason)")) {
    expect_false(grepl(foreign, msg, fixed = TRUE), label = msg)
  }
})
