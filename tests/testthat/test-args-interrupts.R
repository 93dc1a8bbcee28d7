# Every long path (sampled orders inside a window, the exact split of many players, groups, dominance, the bootstrap, the rolling regression) ends soon after a user interrupt, as R's interrupt, and after a time limit, as the error R raises for it, which try() and tryCatch(error = ) catch.

# Small cases whose work is long: minutes to hours if nothing stopped them,
# so a call that ends within the patience below was stopped.
stop_paths_setup <- function() {
  suppressPackageStartupMessages(library(tidewise))
  set.seed(7)
  make <- function(n, p) {
    x <- matrix(rnorm(n * p), n, p)
    list(x = x, y = drop(x %*% runif(p)) + rnorm(n))
  }
  assign("d5", make(5, 3), globalenv())
  assign("d30", make(60, 30), globalenv())
  assign("d48", make(80, 48), globalenv())
  assign("d20", make(60, 20), globalenv())
  assign("d8", make(8, 2), globalenv())
  assign("dlm", make(60000, 40), globalenv())
  invisible(NULL)
}

stop_paths <- list(
  # one window draws orders until 2^31 - 1 of them or a standard error of
  # 1e-300
  sampled = function() {
    glide_shap(d5$x, d5$y, 5, min_obs = 4, method = "sample",
               tolerance = 1e-300, max_permutations = 2^31 - 1)
  },
  # 2^30 coalitions per window, 21 windows
  exact = function() glide_shap(d30$x, d30$y, 40),
  # 24 players of two columns: 2^24 block eliminations per window
  groups = function() {
    glide_shap(d48$x, d48$y, 60,
               groups = split(seq_len(48), rep(seq_len(24), each = 2)))
  },
  dominance = function() glide_dominance(d20$x, d20$y, 40),
  bootstrap = function() glide_shap_boot(d8$x, d8$y, 5, replicates = 1e6),
  # weights neither equal nor exponential: every window of 40 columns summed
  # afresh, some ten seconds of work (equal weights now take well under the
  # half second the time limit allows)
  lm = function() glide_lm(dlm$x, dlm$y, 250, weights = seq_len(250))
)

# How long a stopped call may take to end: the workers leave within
# milliseconds; under the sanitizers everything is slower.
stop_patience_ms <- function() if (asan_preloaded()) 120000 else 20000

test_that("a user interrupt ends every long path with R's interrupt", {
  skip_on_cran()
  skip_if_not_installed("callr")
  session <- callr::r_session$new()
  on.exit(session$close())
  session$run(stop_paths_setup)
  for (name in names(stop_paths)) {
    started <- tempfile("stop-path")
    session$call(function(path, started) {
      tryCatch({
        file.create(started)
        path()
        "finished"
      }, interrupt = function(e) "interrupted",
      error = function(e) paste("error:", conditionMessage(e)))
    }, list(path = stop_paths[[name]], started = started))
    waited <- 0
    while (!file.exists(started) && waited < 60) {
      Sys.sleep(0.1)
      waited <- waited + 0.1
    }
    Sys.sleep(0.5)
    # SIGINT, as Ctrl-C sends it
    session$interrupt()
    expect_identical(session$poll_process(stop_patience_ms()), "ready",
                     label = name)
    result <- session$read()
    expect_null(result$error, label = name)
    expect_identical(result$result, "interrupted", label = name)
  }
  # the session goes on: a call after the interrupts runs to its end
  expect_identical(
    dim(session$run(function() glide_shap(d5$x, d5$y, 3, min_obs = 3))),
    c(5L, 3L))
})

test_that("a time limit ends every long path with the error R raises for it", {
  skip_on_cran()
  skip_if_not_installed("callr")
  session <- callr::r_session$new()
  on.exit(session$close())
  session$run(stop_paths_setup)
  # what R code under the same limit raises
  r_code <- session$run(function() {
    tryCatch({
      setTimeLimit(elapsed = 0.2, transient = TRUE)
      repeat NULL
    }, error = function(e) list(class = class(e), message = conditionMessage(e)))
  })
  expect_identical(r_code$message, "reached elapsed time limit")
  for (name in names(stop_paths)) {
    session$call(function(path) {
      caught <- tryCatch({
        setTimeLimit(elapsed = 0.5, transient = TRUE)
        path()
        list(class = "finished")
      }, error = function(e) list(class = class(e), message = conditionMessage(e)),
      interrupt = function(e) list(class = class(e)))
      tried <- try({
        setTimeLimit(elapsed = 0.5, transient = TRUE)
        path()
      }, silent = TRUE)
      list(caught = caught, tried = class(tried),
           tried_message = conditionMessage(attr(tried, "condition")))
    }, list(path = stop_paths[[name]]))
    expect_identical(session$poll_process(2 * stop_patience_ms()), "ready",
                     label = name)
    result <- session$read()
    expect_null(result$error, label = name)
    expect_identical(result$result$caught, r_code, label = name)
    expect_identical(result$result$tried, "try-error", label = name)
    expect_identical(result$result$tried_message, "reached elapsed time limit",
                     label = name)
  }
})

test_that("a time limit reaches calling handlers only after the call has unwound, once", {
  skip_on_cran()
  skip_if_not_installed("callr")
  got <- callr::r(function(setup, path) {
    setup()
    seen <- character()
    outcome <- tryCatch(withCallingHandlers({
      setTimeLimit(elapsed = 0.3, transient = TRUE)
      path()
    }, error = function(e) seen <<- c(seen, conditionMessage(e))),
    error = function(e) "caught")
    list(outcome = outcome, seen = seen)
  }, list(setup = stop_paths_setup, path = stop_paths$sampled), timeout = 120)
  expect_identical(got$outcome, "caught")
  expect_identical(got$seen, "reached elapsed time limit")
})
