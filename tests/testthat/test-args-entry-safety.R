# A warning turned into an error while the routine converts its arguments leaves no memory behind, and empty and minimal inputs end in a value or an ordinary R condition.

# Runs in a child session: 20 calls of the routine, after two to warm up,
# each ended by the conversion warning of `case` made an error (the
# arguments of `case` replace the defaults; a call is evaluated with the
# number of rows n). Returns the messages and the growth of resident memory
# and of R's heap.
conversion_leak_child <- function(case, handling) {
  suppressPackageStartupMessages(library(tidewise))
  routine <- getNativeSymbolInfo("_tidewise_glide_shap", PACKAGE = "tidewise")
  memory <- function() {
    invisible(gc(full = TRUE))
    cells <- gc(full = TRUE)[, "used"]
    rss <- NA_real_
    if (file.exists("/proc/self/status")) {
      line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
      rss <- as.numeric(gsub("[^0-9]", "", line)) / 1024
    }
    c(rss_mib = rss, vcells = cells[["Vcells"]])
  }
  set.seed(91)
  n <- 1e6
  args <- list(x = matrix(rnorm(2 * n), n, 2), y = rnorm(n), width = 5,
               weights = rep(1, 5), intercept = TRUE, min_obs = 5L,
               complete_obs = TRUE, mark_na = FALSE, online = TRUE)
  args[names(case$args)] <- lapply(case$args, eval, envir = list(n = n))
  one_call <- function() {
    run <- function() do.call(.Call, c(list(routine), unname(args)))
    if (handling == "warn2") {
      old <- options(warn = 2)
      on.exit(options(old))
      tryCatch(run(), error = conditionMessage)
    } else {
      tryCatch(run(), warning = conditionMessage)
    }
  }
  one_call()
  one_call()
  before <- memory()
  messages <- vapply(1:20, function(i) one_call(), "")
  list(messages = unique(messages), growth = memory() - before)
}

test_that("a conversion warning made an error leaves no memory behind", {
  skip_if_not_installed("callr")
  imaginary <- "imaginary parts discarded in coercion"
  cases <- list(
    # y is converted after x: with x 10^6 x 2, 16 MB used to be lost per call
    list(label = "complex y", msg = imaginary,
         args = list(y = quote(complex(real = rnorm(n), imaginary = 1)))),
    # the converted weights were held when min_obs failed
    list(label = "min_obs 3e9", msg = "NAs introduced by coercion to integer range",
         args = list(weights = quote(rep(1L, n)), min_obs = 3e9)),
    list(label = "width 3+1i", msg = imaginary,
         args = list(width = 3 + 1i, weights = quote(rep(1L, n))))
  )
  for (cs in cases) {
    for (handling in c("warn2", "catch")) {
      label <- paste(cs$label, handling)
      got <- callr::r(conversion_leak_child, args = list(cs, handling),
                      env = c(callr::rcmd_safe_env(), RCPP_PARALLEL_NUM_THREADS = "2"))
      want <- if (handling == "warn2") paste("(converted from warning)", cs$msg) else cs$msg
      expect_identical(got$messages, want, label = label)
      # one lost copy would be 10^6 cells (8 MB); 20 of them 160 MB or more
      expect_lt(got$growth[["vcells"]], 1e5, label = label)
      if (!is.na(got$growth[["rss_mib"]]) && !asan_preloaded()) {
        expect_lt(got$growth[["rss_mib"]], 40, label = label)
      }
    }
  }
})

test_that("empty and minimal inputs end in a value or an ordinary R condition", {
  routine <- getNativeSymbolInfo("_tidewise_glide_shap", PACKAGE = "tidewise")
  set.seed(92)
  x5 <- matrix(rnorm(10), 5, 2)
  y5 <- rnorm(5)
  empty <- matrix(numeric(0), 0, 2)
  cases <- list(
    list(x = empty, y = numeric(0), width = 2),
    list(x = empty, y = matrix(numeric(0), 0, 2), width = 2),
    list(x = empty, y = matrix(numeric(0), 0, 0), width = 2),
    list(x = matrix(numeric(0), 0, 1), y = numeric(0), width = 1),
    list(x = numeric(0), y = numeric(0), width = 2),
    list(x = numeric(0), y = matrix(numeric(0), 0, 3), width = 2),
    list(x = x5, y = matrix(numeric(0), 5, 0), width = 2),
    list(x = x5[, 1], y = matrix(numeric(0), 5, 0), width = 2),
    list(x = x5, y = y5, width = 1),
    list(x = x5[, 1], y = y5, width = 1),
    list(x = x5[1, , drop = FALSE], y = y5[1], width = 1),
    list(x = x5[, 1], y = cbind(y5, y5), width = 1)
  )
  for (cs in cases) {
    for (intercept in c(TRUE, FALSE)) {
      for (online in c(TRUE, FALSE)) {
        label <- paste(deparse(lapply(cs, dim)), "width", cs$width,
                       "intercept", intercept, "online", online)
        got <- tryCatch(
          .Call(routine, cs$x, cs$y, cs$width, rep(1, 2), intercept, 1L,
                TRUE, FALSE, online),
          error = function(e) e
        )
        if (inherits(got, "error")) {
          expect_true(inherits(got, c("simpleError", "C++Error")), label = label)
          expect_false(grepl("c++ exception (unknown reason)",
                             conditionMessage(got), fixed = TRUE), label = label)
        } else {
          expect_type(got, if (is.list(got)) "list" else "double")
        }
      }
    }
  }
  # the case the sanitizer caught: the result was right all along
  got <- glide_shap(empty, numeric(0), 2)
  expect_identical(dim(got), c(0L, 2L))
  expect_type(got, "double")
})
