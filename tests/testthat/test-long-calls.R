# A long call can be interrupted, leaves no memory behind when it is, and shows a progress line on stderr only when asked to.

# A call that runs for several seconds: p = 16 over 6000 rows.
long_call_setup <- function() {
  library(tidewise)
  set.seed(1)
  n <- 6000
  p <- 16
  x <- matrix(rnorm(n * p), n, p)
  assign("long_x", x, globalenv())
  assign("long_y", drop(x %*% runif(p)) + rnorm(n), globalenv())
  invisible(NULL)
}

resident_kb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("\\D+(\\d+).*", "\\1", grep("^VmRSS", status, value = TRUE)))
}

test_that("an interrupt ends a long call with R's interrupt and frees its memory", {
  skip_on_cran()
  skip_if_not_installed("callr")
  skip_if_not(file.exists("/proc/self/status"), "needs /proc")
  session <- callr::r_session$new()
  on.exit(session$close())
  session$run(long_call_setup)
  session$run(function(rss) NULL, list(rss = resident_kb))

  outcomes <- character()
  resident <- numeric()
  for (k in 1:3) {
    session$call(function(resident_kb) {
      outcome <- tryCatch({
        glide_shap(long_x, long_y, 250)
        "finished"
      }, interrupt = function(e) "interrupted")
      gc()
      list(outcome = outcome, resident = resident_kb())
    }, list(resident_kb = resident_kb))
    Sys.sleep(2)
    session$interrupt()
    expect_identical(session$poll_process(10000), "ready")
    result <- session$read()
    expect_null(result$error)
    outcomes[k] <- result$result$outcome
    resident[k] <- result$result$resident
  }
  expect_identical(outcomes, rep("interrupted", 3))
  # what an interrupted call had allocated is gone: no growth beyond noise
  # (under AddressSanitizer freed memory stays resident in its quarantine)
  if (!asan_preloaded()) expect_lt(max(resident) - min(resident), 8 * 1024)
})

test_that("the progress line appears on stderr only when asked for", {
  skip_on_cran()
  skip_if_not_installed("callr")
  progress_of <- function(option) {
    callr::r(function(setup, option) {
      setup()
      if (!is.na(option)) options(tidewise.progress = option)
      messages <- utils::capture.output(
        glide_shap(long_x[1:3000, ], long_y[1:3000], 250), type = "message")
      paste(messages, collapse = "\n")
    }, list(setup = long_call_setup, option = option))
  }
  shown <- progress_of(TRUE)
  expect_match(shown, "%", fixed = TRUE)
  expect_match(shown, "s left", fixed = TRUE)
  # scripts are not interactive: nothing by default
  expect_identical(progress_of(NA), "")
  expect_identical(progress_of(FALSE), "")
})
