# Random calls of glide_shap(), of its .Call routine and of the players',
# the bootstrap's, the measures', the rolling regression's, the covariance
# input's and the weight test's routines with bad and odd arguments: wrong types and lengths, NA, NaN and
# Inf anywhere, zero rows,
# zero-column responses, width 1, ts and xts series, under three ways of
# handling warnings (muffled, options(warn = 2), tryCatch(warning = )).
#
# test-args-fuzz.R sources this file in a child R session and calls fuzz_run();
# tools/sanitize.sh runs it as a script under the sanitizers:
#   Rscript fuzz-calls.R --calls 500 --seeds 1,2,3 [--rss-tolerance-mib 32]
#     [--cells-tolerance 2e4]
# which prints a summary and exits with status 1 when a call ended in
# anything but an ordinary R condition or memory grew.
#
# Every call is drawn from its own seed, so the same calls can be run again:
# the run makes three passes over them and compares the memory in use after
# the second pass with that after the third (see fuzz_growth()).

fuzz_routine <- function() {
  getNativeSymbolInfo("_tidewise_glide_shap", PACKAGE = "tidewise")
}

# Memory in use after a full collection: resident memory of the process in
# MiB (NA where /proc is not there) and the cells R's heap holds (objects
# preserved and never released stay there).
fuzz_memory <- function() {
  invisible(gc(full = TRUE))
  cells <- gc(full = TRUE)[, "used"]
  status <- "/proc/self/status"
  rss <- NA_real_
  if (file.exists(status)) {
    line <- grep("^VmRSS:", readLines(status), value = TRUE)
    rss <- as.numeric(gsub("[^0-9]", "", line)) / 1024
  }
  c(rss_mib = rss, ncells = cells[["Ncells"]], vcells = cells[["Vcells"]])
}

pick <- function(values, prob = NULL) {
  values[[sample.int(length(values), 1, prob = prob)]]
}

# Doubles with, half of the time, some entries replaced by the values that
# break arithmetic.
fuzz_doubles <- function(n) {
  v <- rnorm(n)
  if (n > 0 && runif(1) < 0.5) {
    k <- sample.int(n, sample.int(max(1, n %/% 3), 1))
    v[k] <- sample(c(NA, NaN, Inf, -Inf, 0, 1e300, -1e-300), length(k),
                   replace = TRUE)
  }
  v
}

# n values of one storage type, some of them unusable.
fuzz_values <- function(n, type) {
  v <- fuzz_doubles(n)
  switch(type,
    double = v,
    integer = suppressWarnings(as.integer(round(v * 10))),
    logical = v > 0,
    complex = complex(real = v, imaginary = pick(list(0, 1, v))),
    character = as.character(v),
    raw = as.raw(sample.int(256, n, replace = TRUE) - 1L)
  )
}

fuzz_type <- function() {
  pick(c("double", "integer", "logical", "complex", "character", "raw"),
       prob = c(85, 4, 3, 5, 2, 1))
}

# A regressor or response with n rows and (for a matrix) cols columns, in
# one of the shapes the routine takes or in one it must refuse.
fuzz_series <- function(n, cols, matrix_shape) {
  kind <- pick(c("plain", "ts", "xts", "other"), prob = c(80, 8, 9, 3))
  if (kind == "other") {
    return(pick(list(NULL, list(1, 2), "a", mean, new.env(),
                     data.frame(a = seq_len(n)), factor(letters[seq_len(n)]),
                     quote(x))))
  }
  values <- fuzz_values(n * if (matrix_shape) cols else 1L, fuzz_type())
  if (matrix_shape) {
    values <- matrix(values, n, cols)
    if (cols > 1 && runif(1) < 0.15) values[, 2] <- values[, 1]  # collinear
    if (cols > 0 && runif(1) < 0.3) {
      colnames(values) <- paste0(pick(c("v", "", NA)), seq_len(cols))
    }
  }
  # some shapes (no rows, no columns) cannot be a series: they stay plain
  as_series <- function(make) tryCatch(make(), error = function(e) values)
  if (kind == "ts" && is.numeric(values)) {
    return(as_series(function() stats::ts(values, start = 2000, frequency = 12)))
  }
  if (kind == "xts" && is.numeric(values) && requireNamespace("xts", quietly = TRUE)) {
    return(as_series(function() {
      xts::xts(values, order.by = as.Date("2020-01-01") + seq_len(n) - 1)
    }))
  }
  values
}

fuzz_flag <- function() {
  pick(list(TRUE, FALSE, NA, logical(0), c(TRUE, FALSE), "a", 1 + 1i, 2, 0L,
            NULL), prob = c(47, 47, rep(0.75, 8)))
}

# Draws call i of a run: which face of the routine, how warnings are handled
# and the nine arguments.
fuzz_call <- function(seed, i) {
  set.seed(seed * 100003 + i)
  # Large inputs make a leak show in resident memory. Most of them end in
  # conversion (a complex y), where a warning made an error once lost what
  # the call held, and so cost little.
  large <- runif(1) < 0.06
  n <- if (large) 5e4 else pick(c(0, 1, 2, 3, 5, 8, 13, 30))
  p <- if (large) 2 else pick(c(0, 1, 2, 3, 4, 21), prob = c(3, 30, 30, 20, 12, 2))
  x_matrix <- runif(1) < 0.7
  x <- fuzz_series(n, p, x_matrix)
  y_rows <- pick(c(n, n + 1, max(n - 1, 0)), prob = c(90, 5, 5))
  y_matrix <- runif(1) < 0.35
  y <- fuzz_series(y_rows, pick(c(0, 1, 2, 3), prob = c(2, 5, 5, 3)), y_matrix)
  if (large && runif(1) < 0.7) y <- complex(real = rnorm(n), imaginary = 1)

  w <- if (large) pick(c(1, 2, 5, 10)) else pick(c(1, 2, 3, n, n + 3, max(n %/% 2, 1)))
  width <- pick(list(w, w, w, as.integer(w), 0, -1, NA, NaN, Inf, -Inf, 3e9,
                     2.5, "3", 3 + 1i, 3 + 0i, c(3, 4), integer(0), NULL, TRUE,
                     list(3)),
                prob = c(50, 25, 10, 5, rep(0.6, 16)))
  k <- pick(c(w, max(w - 1, 0), n, 0), prob = c(80, 5, 10, 5))
  weights <- pick(list(
    rep(1, k), 0.9^rev(seq_len(k)), runif(k), fuzz_doubles(k),
    -runif(k), rep(0, k), rep(1L, k), complex(real = rep(1, k), imaginary = 1),
    as.character(rep(1, k)), NULL, list(1), rep(1, k) * pick(c(1, NA, Inf))
  ), prob = c(35, 20, 20, 6, 2, 2, 4, 3, 1, 1, 1, 5))
  min_obs <- pick(list(w, 1, 2, n + 1, 0, -1, NA, 3e9, 2.5, "a", 1 + 1i,
                       integer(0)),
                  prob = c(50, 25, 10, 5, rep(1, 8)))
  entry <- pick(c("routine", "wrapper", "players", "boot", "importance", "lm",
                  "online", "cov"),
                prob = c(50, 23, 11, 8, 8, 5, 3, 6))
  # the players' routine: the player of every column (0 for a control), a
  # rule and, for sampling, its settings; some of each unusable
  cols <- if (is.matrix(x)) ncol(x) else 1L
  player_of <- pick(list(
    seq_len(cols), c(0L, seq_len(max(cols - 1, 0))), rep(1L, cols),
    c(seq_len(cols), 1L), -seq_len(cols), rep(NA_integer_, cols),
    as.double(seq_len(cols)), seq_len(cols) + 0.9, "1", NULL
  ), prob = c(40, 20, 15, 5, 5, 5, 5, 3, 2, 3))
  rule <- pick(list("shapley", "owen", "dominance", "sample", "lmg", NA, 1L),
               prob = c(30, 15, 20, 25, 4, 3, 3))
  sampling <- pick(list(c(0.01, 20, 1, 2), c(0.01, 3e9, -1, 2), c(NaN, 2, 1, 1),
                        c(1e-300, 1e4, 1, 2), 1, NULL),
                   prob = c(60, 5, 5, 5, 10, 15))
  # the bootstrap's routine: replicates, block, quantiles and seed, and the
  # pairs of players compared; some of each unusable
  boot <- pick(list(c(4, 2, 0.05, 0.95, 1, 2), c(3, 1, 0, 1, 7, 9),
                    c(1, 1, 0.05, 0.95, 1, 2), c(3, 0, 0.05, 0.95, 1, 2),
                    c(3, 2, 0.9, 0.1, 1, 2), c(3, 2, NaN, 0.9, 1, 2),
                    c(3, 2, 0.1), "3", NULL),
               prob = c(55, 10, 5, 5, 5, 5, 5, 5, 5))
  compare <- pick(list(integer(0), c(1L, 2L), c(1L, 99L), 1L, NA_integer_,
                       c(NA_integer_, 1L), c(1.5, 2), "a"),
                  prob = c(50, 25, 8, 7, 3, 3, 3, 5))
  # the measures' routine: the measures named, some of them unusable
  measures <- pick(list(c("last", "car"), "genizi",
                        c("first", "betasq", "pratt"), "lmg", NA,
                        character(0), 1L),
                   prob = c(35, 20, 25, 5, 5, 5, 5))
  drop_dependent <- pick(list(TRUE, FALSE, NA), prob = c(45, 45, 10))
  # the covariance routine: k x k x T matrices for the columns of x and a
  # response, some of them unusable, and the matrix of their row names
  k <- cols + 1L
  spd <- function(t) {
    array(vapply(seq_len(t), function(j) {
      crossprod(matrix(rnorm(3 * k * k), 3 * k, k))
    }, numeric(k * k)), c(k, k, t))
  }
  matrices <- pick(list(
    spd(pick(c(1, 2, 5))), array(fuzz_doubles(k * k * 2), c(k, k, 2)),
    spd(0), array(spd(1), c(k, k + 1, 1)), array(1L, c(k, k, 1)),
    spd(1) * pick(c(1e300, 1e-300, NA)), x, NULL
  ), prob = c(45, 15, 5, 8, 7, 10, 5, 5))
  n_matrices <- if (length(dim(matrices)) == 3) dim(matrices)[3] else 1L
  source <- pick(list(matrix(numeric(0), n_matrices, 0),
                      matrix(numeric(0), n_matrices + 1, 0), NULL),
                 prob = c(85, 10, 5))
  list(
    label = sprintf("seed %d call %d", seed, i),
    entry = entry,
    measures = measures,
    drop_dependent = drop_dependent,
    players = list(player_of = player_of, rule = rule, sampling = sampling),
    boot = list(settings = boot, compare = compare),
    cov = list(matrices = matrices, source = source),
    handling = pick(c("muffle", "warn2", "catch"), prob = c(50, 30, 20)),
    args = list(x = x, y = y, width = width, weights = weights,
                intercept = fuzz_flag(), min_obs = min_obs,
                complete_obs = fuzz_flag(), mark_na = fuzz_flag(),
                online = fuzz_flag()),
    use_defaults = runif(1) < 0.2
  )
}

fuzz_invoke <- function(call, routine) {
  a <- call$args
  if (call$entry == "players") {
    pl <- call$players
    return(.Call(getNativeSymbolInfo("_tidewise_glide_players",
                                     PACKAGE = "tidewise"),
                 a$x, a$y, a$width, a$weights, a$intercept, a$min_obs,
                 a$complete_obs, a$mark_na, a$online, pl$player_of, pl$rule,
                 NULL, NULL, pl$sampling, NULL, FALSE))
  }
  if (call$entry == "boot") {
    return(.Call(getNativeSymbolInfo("_tidewise_glide_shap_boot",
                                     PACKAGE = "tidewise"),
                 a$x, a$y, a$width, a$weights, a$intercept, a$min_obs,
                 a$complete_obs, a$mark_na, a$online, call$players$player_of,
                 call$boot$settings, call$boot$compare, NULL, FALSE,
                 "shapley", NULL))
  }
  if (call$entry == "importance") {
    return(.Call(getNativeSymbolInfo("_tidewise_glide_importance",
                                     PACKAGE = "tidewise"),
                 a$x, a$y, a$width, a$weights, a$intercept, a$min_obs,
                 a$complete_obs, a$mark_na, a$online, call$players$player_of,
                 call$measures, NULL, NULL, call$drop_dependent))
  }
  if (call$entry == "cov") {
    pl <- call$players
    return(.Call(getNativeSymbolInfo("_tidewise_cov_players",
                                     PACKAGE = "tidewise"),
                 call$cov$matrices, call$cov$source, pl$player_of, pl$rule,
                 NULL, NULL, pl$sampling, call$drop_dependent))
  }
  if (call$entry == "lm") {
    return(.Call(getNativeSymbolInfo("_tidewise_glide_lm", PACKAGE = "tidewise"),
                 a$x, a$y, a$width, a$weights, a$intercept, a$min_obs,
                 a$complete_obs, a$mark_na, a$online, "x", NULL, FALSE))
  }
  if (call$entry == "online") {
    return(.Call(getNativeSymbolInfo("_tidewise_weights_online",
                                     PACKAGE = "tidewise"),
                 a$weights, NROW(a$x), a$width))
  }
  if (call$entry == "routine") {
    return(.Call(routine, a$x, a$y, a$width, a$weights, a$intercept,
                 a$min_obs, a$complete_obs, a$mark_na, a$online))
  }
  if (call$use_defaults) {
    return(tidewise::glide_shap(a$x, a$y, a$width))
  }
  do.call(tidewise::glide_shap, a)
}

# An error or warning is ordinary when R or Rcpp raised it with a message of
# its own: R's simple conditions, or Rcpp's conversion and library errors.
# Anything else (a C++ exception Rcpp could not name, an allocation failure
# or an Armadillo message reaching the user) is a finding.
fuzz_ordinary <- function(condition) {
  cls <- class(condition)
  msg <- conditionMessage(condition)
  simple <- inherits(condition, c("simpleError", "simpleWarning"))
  rcpp <- inherits(condition, "C++Error") && startsWith(cls[1], "Rcpp::")
  foreign <- grepl("c++ exception (unknown reason)|bad_alloc|requested size|Mat::|arma::",
                   msg, fixed = FALSE, perl = TRUE)
  (simple || rcpp) && !foreign
}

# One call: what it returned or raised, and every warning on the way.
fuzz_one <- function(call, routine) {
  warnings <- list()
  record <- function(w) {
    warnings[[length(warnings) + 1]] <<- w
    invokeRestart("muffleWarning")
  }
  old <- options(warn = if (call$handling == "warn2") 2 else 0)
  on.exit(options(old))
  ended <- tryCatch({
    switch(call$handling,
      muffle = withCallingHandlers(fuzz_invoke(call, routine), warning = record),
      warn2 = fuzz_invoke(call, routine),
      catch = tryCatch(fuzz_invoke(call, routine),
                       warning = function(w) structure(list(w), class = "fuzz_caught"))
    )
  }, error = function(e) e)
  caught <- if (inherits(ended, "fuzz_caught")) ended[[1]] else NULL
  conditions <- c(warnings, list(caught), if (inherits(ended, "error")) list(ended))
  conditions <- Filter(Negate(is.null), conditions)
  outcome <- if (inherits(ended, "error")) "error" else if (!is.null(caught)) "warning" else "value"
  data.frame(
    call = call$label, entry = call$entry, handling = call$handling,
    outcome = outcome,
    n_conditions = length(conditions),
    classes = paste(vapply(conditions, function(cnd) class(cnd)[1], ""), collapse = "; "),
    messages = paste(vapply(conditions, conditionMessage, ""), collapse = "; "),
    ordinary = all(vapply(conditions, fuzz_ordinary, TRUE)),
    stringsAsFactors = FALSE
  )
}

# n_calls calls drawn from seed, run three times over. Returns the outcomes
# of the first pass (a row per call), how each call ended in each pass and
# whether that was ordinary (a column per pass), and the memory in use after
# each pass. progress, when given, names a file that holds the label of the
# call under way, so that a session that dies can be traced to its call.
fuzz_run <- function(n_calls, seed, progress = NULL) {
  routine <- fuzz_routine()
  endings <- matrix(NA_character_, n_calls, 3)
  ordinary <- matrix(NA, n_calls, 3)
  memory <- matrix(NA_real_, 3, 3, dimnames = list(paste0("pass", 1:3),
                                                   names(fuzz_memory())))
  for (pass in 1:3) {
    rows <- vector("list", n_calls)
    for (i in seq_len(n_calls)) {
      call <- fuzz_call(seed, i)
      if (!is.null(progress)) writeLines(paste("pass", pass, call$label), progress)
      rows[[i]] <- fuzz_one(call, routine)
      rm(call)
    }
    outcomes <- do.call(rbind, rows)
    rm(rows)
    endings[, pass] <- paste(outcomes$outcome, outcomes$messages)
    ordinary[, pass] <- outcomes$ordinary
    if (pass == 1) first <- outcomes
    rm(outcomes)
    memory[pass, ] <- fuzz_memory()
  }
  # a call is ordinary when it was so every time; one that ended differently
  # from one pass to the next points at state an earlier call left behind
  first$ordinary <- apply(ordinary, 1, all)
  first$steady <- apply(endings, 1, function(e) length(unique(e)) == 1)
  list(outcomes = first, memory = memory)
}

# Growth over the last pass. The first two passes reach the high-water mark
# of every allocation the calls make (a single pass does not always: how the
# allocator reuses freed blocks depends on what came before), so the last
# pass, which repeats them, should leave memory where it was.
fuzz_growth <- function(memory) memory["pass3", ] - memory["pass2", ]

# The script: runs each seed, prints what happened, fails on a finding.
fuzz_main <- function(argv) {
  opt <- function(name, default) {
    at <- match(paste0("--", name), argv)
    if (is.na(at)) default else argv[[at + 1]]
  }
  n_calls <- as.integer(opt("calls", "300"))
  seeds <- as.integer(strsplit(opt("seeds", "1"), ",")[[1]])
  # Inf switches a check off (ASan's allocator keeps freed memory in
  # quarantine, so resident memory says nothing there).
  rss_tolerance <- as.numeric(opt("rss-tolerance-mib", "32"))
  cells_tolerance <- as.numeric(opt("cells-tolerance", "2e4"))
  suppressPackageStartupMessages(library(tidewise))
  failed <- FALSE
  for (seed in seeds) {
    run <- fuzz_run(n_calls, seed)
    o <- run$outcomes
    cat(sprintf("seed %d: %d calls x 3 passes; %s\n", seed, n_calls,
                paste(names(table(o$outcome)), table(o$outcome), collapse = ", ")))
    growth <- fuzz_growth(run$memory)
    cat(sprintf("  after each pass: resident MiB %s; Ncells %s; Vcells %s\n",
                paste(round(run$memory[, "rss_mib"], 1), collapse = ", "),
                paste(run$memory[, "ncells"], collapse = ", "),
                paste(run$memory[, "vcells"], collapse = ", ")))
    bad <- o[!o$ordinary, ]
    if (nrow(bad) > 0) {
      failed <- TRUE
      cat("  calls that did not end in an ordinary R condition:\n")
      print(bad[, c("call", "entry", "handling", "classes", "messages")])
    }
    if (!all(o$steady)) {
      failed <- TRUE
      cat("  calls that ended differently from one pass to the next:\n")
      cat(paste0("    ", o$call[!o$steady]), sep = "\n")
    }
    if (!is.na(growth[["rss_mib"]]) && growth[["rss_mib"]] > rss_tolerance) {
      failed <- TRUE
      cat(sprintf("  resident memory grew by %.1f MiB over the last pass\n",
                  growth[["rss_mib"]]))
    }
    for (cells in c("ncells", "vcells")) {
      if (growth[[cells]] > cells_tolerance) {
        failed <- TRUE
        cat(sprintf("  R's heap grew by %.0f %s over the last pass\n",
                    growth[[cells]], cells))
      }
    }
  }
  if (failed) quit(status = 1)
  cat("fuzz: every call ended in a value or an ordinary R condition\n")
}

if (sys.nframe() == 0L && !interactive()) fuzz_main(commandArgs(trailingOnly = TRUE))
