# A long call can be interrupted, leaves no memory behind when it is, and shows a progress line on stderr only when asked to.

# Calls that run for several seconds: the split with p = 20 over 6000 rows,
# its bootstrap with 5 of the columns and 1000 replicates, the rolling
# regression with p = 40 over 60000 rows and weights that are neither equal
# nor exponential (window by window: equal weights finish within a second).
long_call_setup <- function() {
  library(tidewise)
  set.seed(1)
  n <- 6000
  p <- 20
  x <- matrix(rnorm(n * p), n, p)
  assign("long_x", x, globalenv())
  assign("long_y", drop(x %*% runif(p)) + rnorm(n), globalenv())
  assign("wide_x", matrix(rnorm(60000 * 40), 60000, 40), globalenv())
  assign("wide_y", rnorm(60000), globalenv())
  invisible(NULL)
}

long_calls <- list(
  glide_shap = function() glide_shap(long_x, long_y, 250),
  glide_shap_boot = function() {
    glide_shap_boot(long_x[, 1:5], long_y, 250, replicates = 1000)
  },
  glide_lm = function() {
    glide_lm(wide_x, wide_y, 250, weights = seq(0.5, 1.5, length.out = 250))
  }
)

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

  for (name in names(long_calls)) {
    outcomes <- character()
    resident <- numeric()
    for (k in 1:4) {
      # the interrupt is sent once the call has started, not while the
      # session is still taking the call in
      started <- tempfile("long-call")
      session$call(function(long_call, resident_kb, started) {
        outcome <- tryCatch({
          file.create(started)
          long_call()
          "finished"
        }, interrupt = function(e) "interrupted")
        gc()
        list(outcome = outcome, resident = resident_kb())
      }, list(long_call = long_calls[[name]], resident_kb = resident_kb,
              started = started))
      waited <- 0
      while (!file.exists(started) && waited < 60) {
        Sys.sleep(0.1)
        waited <- waited + 0.1
      }
      Sys.sleep(1.5)
      session$interrupt()
      # the online statistics run in one go between two interrupt checks:
      # about a second here, many under the sanitizers
      patience <- if (asan_preloaded()) 120000 else 10000
      expect_identical(session$poll_process(patience), "ready", label = name)
      result <- session$read()
      expect(is.null(result$error),
             paste(name, "ended in an error:",
                   if (!is.null(result$error)) conditionMessage(result$error)))
      outcomes[k] <- result$result$outcome
      resident[k] <- result$result$resident
    }
    expect_identical(outcomes, rep("interrupted", 4), label = name)
    # what an interrupted call had allocated is gone: after the first call,
    # which leaves the allocator and R's heap at their working size, no
    # growth beyond noise (under AddressSanitizer freed memory stays resident
    # in its quarantine). The bootstrap allocates and frees the statistics
    # of every replicate, which leaves the allocator's per-thread pools at
    # sizes that vary from call to call, by up to some 40 MB on a machine
    # busy with other work; a leak of its replicates (65 MB here) would
    # still show.
    noise <- if (name == "glide_shap_boot") 48 * 1024 else 8 * 1024
    if (!asan_preloaded()) {
      expect_lt(max(resident[-1]) - min(resident[-1]), noise, label = name)
    }
  }
})

test_that("the progress line appears on stderr only when asked for", {
  skip_on_cran()
  skip_if_not_installed("callr")
  progress_of <- function(option, long_call) {
    callr::r(function(setup, option, long_call) {
      setup()
      if (!is.na(option)) options(tidewise.progress = option)
      messages <- utils::capture.output(long_call(), type = "message")
      paste(messages, collapse = "\n")
    }, list(setup = long_call_setup, option = option, long_call = long_call))
  }
  for (name in names(long_calls)) {
    shown <- progress_of(TRUE, long_calls[[name]])
    expect_match(shown, "%", fixed = TRUE, label = name)
    expect_match(shown, "s left", fixed = TRUE, label = name)
  }
  # scripts are not interactive: nothing by default
  expect_identical(progress_of(NA, long_calls$glide_shap), "")
  expect_identical(progress_of(FALSE, long_calls$glide_shap), "")
})
