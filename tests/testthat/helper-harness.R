# Compiles the test harness (tests/testthat/harness/harness.cpp) together with
# the package's own sources, once per test run. Tests that need it call
# harness() and are skipped where the sources cannot be found.

# The package's src folder: the one TIDEWISE_SRC names, the checkout's, or
# the copy R CMD check unpacks beside its test run.
package_src_dir <- function() {
  candidates <- c(
    Sys.getenv("TIDEWISE_SRC"),
    testthat::test_path("..", "..", "src"),
    # R CMD check runs the tests beside an unpacked copy of the sources
    testthat::test_path("..", "..", "00_pkg_src", "tidewise", "src")
  )
  for (dir in candidates) {
    if (nzchar(dir) && file.exists(file.path(dir, "Makevars"))) {
      return(normalizePath(dir))
    }
  }
  NULL
}

# The sources the harness is compiled from: every .cpp file under src, at any
# depth, as src/Makevars finds them (the slow reference path lives beside
# harness.cpp and is included by it). Left out are the
# files that define the library's own entry points (R_init_tidewise and the
# _tidewise_ routines it registers): the harness has its own, and a second
# copy of the package's routine would be what a .Call by name without
# PACKAGE finds once the harness is loaded. Sorted the same way in every
# locale, so that the generated file, and with it a cached build, stays the
# same from one run to the next.
harness_sources <- function(src) {
  files <- sort(list.files(src, pattern = "\\.cpp$", recursive = TRUE),
                method = "radix")
  entry <- '^\\s*extern\\s+"C".*\\b(R_init_tidewise|_tidewise_\\w+)\\s*\\('
  defines_entry <- vapply(files, function(f) {
    any(grepl(entry, readLines(file.path(src, f), warn = FALSE), perl = TRUE))
  }, logical(1))
  files[!defines_entry]
}

# Writes the file sourceCpp compiles, under dir: harness/harness.cpp with an
# #include of each of the package's sources in place of the #include lines
# of .cpp files it has itself (those are dropped, so the list on disk is the
# one that counts). A #line directive keeps compiler messages pointing at
# harness.cpp's own lines. The file is rewritten only when its text changes,
# since sourceCpp rebuilds whenever its source is newer than the build.
write_harness_source <- function(src, dir) {
  template <- normalizePath(testthat::test_path("harness", "harness.cpp"))
  lines <- readLines(template, warn = FALSE)
  own <- grep('^\\s*#\\s*include\\s*"[^"]+\\.cpp"', lines)
  at <- c(own, grep("^\\s*#\\s*include", lines), 1L)[1]
  lines[own] <- ""
  quoted <- function(path) paste0('"', gsub("([\\\\\"])", "\\\\\\1", path), '"')
  text <- c(
    "// Written by tests/testthat/helper-harness.R: the test harness with the",
    "// package's sources found under",
    paste("//", src),
    paste("#line 1", quoted(template)),
    lines[seq_len(at - 1)],
    sprintf('#include "%s"', harness_sources(src)),
    paste("#line", at, quoted(template)),
    lines[at:length(lines)]
  )
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  file <- file.path(dir, "harness.cpp")
  old <- if (file.exists(file)) readLines(file, warn = FALSE)
  if (!identical(old, text)) {
    # written beside and renamed, so that a process sharing the cache never
    # compiles half a file
    partial <- tempfile("harness-", tmpdir = dir, fileext = ".cpp")
    writeLines(text, partial)
    file.rename(partial, file)
  }
  file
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
  source_file <- write_harness_source(src, file.path(harness_cache_dir(), "source"))
  Rcpp::sourceCpp(source_file, env = funs,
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
