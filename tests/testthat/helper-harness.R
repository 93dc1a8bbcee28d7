# Compiles the test harness (tests/testthat/harness/harness.cpp) from the
# package's own sources, once per test run. Tests that need it call
# harness() and are skipped where the sources cannot be found.

package_src_dir <- function() {
  candidates <- c(
    Sys.getenv("TIDEWISE_SRC"),
    testthat::test_path("..", "..", "src"),
    # R CMD check runs the tests beside an unpacked copy of the sources
    testthat::test_path("..", "..", "00_pkg_src", "tidewise", "src")
  )
  for (dir in candidates) {
    if (nzchar(dir) && file.exists(file.path(dir, "driver", "glide_lm_z.cpp"))) {
      return(normalizePath(dir))
    }
  }
  NULL
}

harness_env <- new.env()

harness <- function() {
  if (!is.null(harness_env$funs)) return(harness_env$funs)
  src <- package_src_dir()
  testthat::skip_if(is.null(src), "package sources not found")
  testthat::skip_if_not_installed("RcppArmadillo")
  old <- Sys.getenv(c("PKG_CPPFLAGS", "PKG_LIBS"), unset = NA)
  on.exit(for (v in names(old)) {
    if (is.na(old[[v]])) Sys.unsetenv(v) else do.call(Sys.setenv, as.list(old[v]))
  })
  Sys.setenv(
    PKG_CPPFLAGS = paste0("-I", shQuote(src), " -I",
                          shQuote(normalizePath(testthat::test_path("harness"))),
                          " -DSTRICT_R_HEADERS -DARMA_WARN_LEVEL=0"),
    PKG_LIBS = paste(harness_tbb_libs(), "$(LAPACK_LIBS) $(BLAS_LIBS) $(FLIBS)")
  )
  funs <- new.env()
  Rcpp::sourceCpp(testthat::test_path("harness", "harness.cpp"), env = funs,
                  cacheDir = harness_cache_dir(),
                  showOutput = FALSE)
  harness_env$funs <- funs
  funs
}

# The build is kept per R session unless TIDEWISE_HARNESS_CACHE names a
# directory, which lets other processes (the benchmark's) reuse it.
harness_cache_dir <- function() {
  Sys.getenv("TIDEWISE_HARNESS_CACHE", file.path(tempdir(), "tidewise-harness"))
}

harness_tbb_libs <- function() {
  # RcppParallelLibs() prints the link line; it is empty where RcppParallel
  # was built against the system's TBB
  libs <- paste(utils::capture.output(RcppParallel::RcppParallelLibs()), collapse = " ")
  if (nzchar(trimws(libs))) libs else "-ltbb"
}

# Runs code with the given RcppParallel environment settings.
with_parallel_env <- function(vars, code) {
  old <- Sys.getenv(names(vars), unset = NA)
  on.exit(for (v in names(old)) {
    if (is.na(old[[v]])) Sys.unsetenv(v) else do.call(Sys.setenv, as.list(old[v]))
  })
  do.call(Sys.setenv, as.list(vars))
  force(code)
}
