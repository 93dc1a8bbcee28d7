# Hundreds of random calls with bad and odd arguments, to the .Call routines and through glide_shap(), leave R running, end only in ordinary R errors and warnings, and leave no memory behind.

test_that("random bad calls end in ordinary R conditions and leave no memory behind", {
  skip_if_not_installed("callr")
  script <- normalizePath(test_path("fuzz", "fuzz-calls.R"))
  progress <- tempfile("fuzz-progress")
  on.exit(unlink(progress))
  # A session that dies on a call fails this test with the call's label.
  run <- tryCatch(
    callr::r(function(script, progress) {
      source(script, local = TRUE)
      suppressPackageStartupMessages(library(tidewise))
      fuzz_run(300, seed = 1, progress = progress)
    }, args = list(script, progress),
    env = c(callr::rcmd_safe_env(), RCPP_PARALLEL_NUM_THREADS = "2")),
    error = function(e) e
  )
  if (inherits(run, "error")) {
    at <- if (file.exists(progress)) readLines(progress) else "before the first call"
    # a sanitizer's report, if that is what ended it, is on its stderr
    stderr <- if (is.character(run$stderr)) run$stderr else ""
    fail(paste0("the child R session died (", at, "): ", conditionMessage(run),
                "\n", paste(tail(strsplit(stderr, "\n")[[1]], 40), collapse = "\n")))
    return(invisible())
  }

  o <- run$outcomes
  # in any of the three passes
  bad <- o[!o$ordinary, ]
  expect(nrow(bad) == 0, paste0(
    "calls that did not end in an ordinary R condition:\n",
    paste(bad$call, bad$entry, bad$handling, bad$classes, bad$messages,
          sep = " | ", collapse = "\n")
  ))
  # the same call ends the same way every time: no failure leaves state
  # behind that changes a later call
  expect_identical(o$call[!o$steady], character(0))
  # the draw reaches the computation, both faces of the routine and the
  # players' routine, not only the argument errors
  expect_setequal(unique(o$outcome), c("value", "error", "warning"))
  expect_setequal(unique(o$entry), c("routine", "wrapper", "players", "boot",
                                     "importance", "lm", "online", "cov"))
  expect_true(any(o$entry == "players" & o$outcome == "value"))
  expect_true(any(o$entry == "boot" & o$outcome == "value"))
  expect_true(any(o$entry == "importance" & o$outcome == "value"))
  expect_true(any(o$entry == "cov" & o$outcome == "value"))
  expect_gt(mean(o$outcome == "value"), 0.2)

  # memory after the third pass over the same calls against the second: R's
  # heap exactly (up to the collector's bookkeeping), resident memory with
  # room for the allocator's reuse of freed blocks
  growth <- run$memory["pass3", ] - run$memory["pass2", ]
  expect_lt(growth[["vcells"]], 2e4)
  expect_lt(growth[["ncells"]], 2e4)
  if (!is.na(growth[["rss_mib"]]) && !asan_preloaded()) {
    expect_lt(growth[["rss_mib"]], 32)
  }
})
