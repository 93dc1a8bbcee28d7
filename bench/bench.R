# Benchmarks of glide_shap, run with `make bench` from the repository root.
#
# Scenarios P1-P9 and P12: seconds and peak resident memory of glide_shap,
# and how many times faster it is than
#   - the reference path (today's one windowed regression per subset, from
#     the test harness compiled from src/),
#   - a naive R loop (per window and per subset, `solve` of the subset's
#     weighted cross-products),
#   - relaimpo's calc.relimp(type = "lmg") on every window, from the private
#     library `make peers` installs it into (tests/testthat/helper-peers.R);
#     without it, its column shows "-".
# The slow competitors are timed on part of the work and scaled; the table's
# footnotes say how. Results are checked against the reference path wherever
# it ran in full (1e-10, identical NA positions) and against the naive loop
# and relaimpo on the windows they were timed on; a disagreement fails the
# run after the table is printed. Every measurement runs in a fresh R
# process (bench/bench-functions.R says why).
#
# Then: players other than single columns and calls past the reference
# path (G1-G3, P10, P11, S1, S2), timed beside P2; glide_importance()'s
# other measures of relative importance (M1, M2), beside P2 and against
# relaimpo's calc.relimp on the newest windows; the sampled split
# against the exact one at p = 12, 16 and 20 (Q12-Q20): coverage, error,
# and the balanced units against independent orders; glide_shap_boot() on
# P2 (B1) against 200 times P2 and relaimpo's boot.relimp. The coverage of
# glide_shap_boot()'s intervals is a study of its own, bench/coverage.R
# (`make coverage`).
#
# Then: one long series (L1, n = 10^6) with the memory above its data and
# result; P10 through glide_shap_future() in blocks of rows on two
# multisession workers (L2), against the single call in the same run.
#
# Then: the fixed cost of a small call (C1): 2,000 calls of p = 3 on 100
# rows, one thread, best of three runs, through the matrix and the formula
# interface, beside a reference build of the package when one is given;
# and the same calls' instructions, counted by callgrind where valgrind is
# installed (bench/call-instructions.R).
#
# Then: the rolling regression, glide_lm() (R1-R7), beside rollRegres's
# roll_regres.fit() from the private peer library, a loop of lm.wfit() and
# the reference build when one is given; arbitrary weights, 100 responses,
# one thread against two.
#
# Then: glide_lm() against glide_shap() on the same data, and two threads
# against one, the calls taking turns in one process per build (R8-R10).
#
# Then: cov_importance() on 10,000 covariance matrices of p = 10 regressors
# (V1), the matrices of the windows of a series, beside glide_shap() on the
# series itself.
#
# Then: 10,000 small calls in a row (p = 3, 100 rows), timed and with the
# resident memory read in blocks of 1,000, which should both stay flat.
#
# Environment variables, for shorter trial runs:
#   TIDEWISE_BENCH_SCENARIOS  scenarios to run, e.g. "P1,P7" (default: all)
#   TIDEWISE_BENCH_SMALL_CALLS  number of small calls (default 10000; 0 skips)
#   TIDEWISE_BENCH_REFERENCE_LIMIT  seconds the reference may take in full
#     before it is estimated instead (default 60)
#   TIDEWISE_BENCH_BUDGET  seconds spent timing the naive loop and relaimpo
#     per scenario (default 15)
#   TIDEWISE_BENCH_TIMEOUT  seconds a scenario's own process may run
#     (default 600)
#   TIDEWISE_BENCH_PEERS  "false" leaves relaimpo out
#   TIDEWISE_BENCH_BASELINE_LIB  a library holding another build of
#     tidewise (e.g. an older commit) that C1 times beside this one
#   TIDEWISE_PEER_LIB  the peers' private library (see helper-peers.R)

if (!file.exists(file.path("tests", "testthat", "helper-peers.R"))) {
  stop("run the benchmark from the repository root (make bench)")
}
suppressPackageStartupMessages(library(tidewise))
for (pkg in c("callr", "RcppParallel", "testthat")) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    stop("the benchmark needs the package '", pkg, "'")
  }
}

env_number <- function(name, default) {
  value <- Sys.getenv(name)
  if (nzchar(value)) as.numeric(value) else default
}

reference_limit <- env_number("TIDEWISE_BENCH_REFERENCE_LIMIT", 60)
timing_budget <- env_number("TIDEWISE_BENCH_BUDGET", 15)
child_timeout <- env_number("TIDEWISE_BENCH_TIMEOUT", 600)
n_small_calls <- env_number("TIDEWISE_BENCH_SMALL_CALLS", 10000)

# ---------------------------------------------------------------- scenarios

# outlier: a value written into one regressor every outlier_every rows, the
# regressor moving on by one each time.
# groups, always: as for glide_shap(), over the columns x1, x2, ...;
# dominance: glide_dominance() in place of glide_shap();
# measures: glide_importance() of these types in place of glide_shap().
scenario <- function(label, n, p, width, q = 1, decay = 1, online = TRUE,
                     na = "none", min_obs = width, outlier = NULL,
                     outlier_every = 500, groups = NULL, always = NULL,
                     dominance = FALSE, method = "exact", measures = NULL) {
  list(label = label, n = n, p = p, width = width, q = q, decay = decay,
       online = online, na = na, min_obs = min_obs, outlier = outlier,
       outlier_every = outlier_every, groups = groups, always = always,
       dominance = dominance, method = method, measures = measures)
}

scenarios_all <- scenarios <- list(
  P1 = scenario("n = 2520, p = 5, width 252, equal weights, online",
                n = 2520, p = 5, width = 252),
  P2 = scenario("as P1 with p = 10", n = 2520, p = 10, width = 252),
  P3 = scenario("as P2, weights 0.99^k, `online = FALSE`", n = 2520, p = 10,
                width = 252, decay = 0.99, online = FALSE),
  P4 = scenario("n = 1000, p = 16, width 250", n = 1000, p = 16, width = 250),
  P5 = scenario("n = 500, p = 20, width 250", n = 500, p = 20, width = 250),
  P6 = scenario("as P1 with 100 response columns", n = 2520, p = 5,
                width = 252, q = 100),
  P7 = scenario("as P2 with 5 % of every regressor's values NA, `min_obs = 126`",
                n = 2520, p = 10, width = 252, na = "every", min_obs = 126),
  # with min_obs = width nearly every window would hold a missing row and
  # give NA, so P8 takes P7's min_obs
  P8 = scenario("as P2 with 5 % NA in 2 of the 10 regressors, `min_obs = 126`",
                n = 2520, p = 10, width = 252, na = "two", min_obs = 126),
  # P2's data with five values of 1e8 written in: what windows after an
  # extreme value cost, next to P2
  P9 = scenario("as P2 with a regressor value of 1e8 every 500 rows (x1 at row 500, x2 at 1000, ...)",
                n = 2520, p = 10, width = 252, outlier = 1e8,
                outlier_every = 500),
  P12 = scenario("n = 1000, p = 12, width 250", n = 1000, p = 12, width = 250)
)

# Players other than single columns, and calls past what the reference path
# and the naive loop can do in a benchmark: timed beside P2 in the same run.
player_scenarios <- list(
  G1 = scenario("n = 2520, width 252, 60 columns in 10 groups of 6, 2 columns `always`",
                n = 2520, p = 62, width = 252,
                groups = split(paste0("x", 1:60),
                               paste0("g", sprintf("%02d", rep(1:10, each = 6)))),
                always = c("x61", "x62")),
  G2 = scenario("P2 with 2 of its 10 columns `always`", n = 2520, p = 10,
                width = 252, always = c("x9", "x10")),
  G3 = scenario("glide_dominance() on P2", n = 2520, p = 10, width = 252,
                dominance = TRUE),
  # past twenty regressors: exact (the Shapley sums folded during the walk
  # above 20) and sampled
  P10 = scenario("n = 5000, p = 20, width 250, exact", n = 5000, p = 20,
                 width = 250),
  P11 = scenario("n = 300, p = 24, width 250, exact", n = 300, p = 24,
                 width = 250),
  S1 = scenario("n = 1000, p = 50, width 250, `method = \"sample\"`",
                n = 1000, p = 50, width = 250, method = "sample"),
  S2 = scenario("n = 1000, p = 200, width 500, `method = \"sample\"`",
                n = 1000, p = 200, width = 500, method = "sample")
)

# glide_importance(): every measure but the split on 200 regressors, and all
# seven on P2's data.
other_measures <- c("last", "first", "betasq", "pratt", "genizi", "car")
measure_scenarios <- list(
  M1 = scenario(paste("n = 2520, p = 200, width 250, `glide_importance()`",
                      "of every measure but \"lmg\""),
                n = 2520, p = 200, width = 250, measures = other_measures),
  M2 = scenario("P2 with `glide_importance()` of all seven measures",
                n = 2520, p = 10, width = 252,
                measures = c("lmg", other_measures))
)

# The sampling design against the exact split, p = 12, 16 and 20 over 501
# windows each.
design_scenarios <- list(
  Q12 = scenario("n = 600, p = 12, width 100", n = 600, p = 12, width = 100),
  Q16 = scenario("n = 600, p = 16, width 100", n = 600, p = 16, width = 100),
  Q20 = scenario("n = 600, p = 20, width 100", n = 600, p = 20, width = 100)
)

# The bootstrap: P2 with 200 replicates.
boot_scenarios <- list(
  B1 = scenario("P2 with `glide_shap_boot(replicates = 200)`", n = 2520,
                p = 10, width = 252)
)

# The bootstrap's time and memory as its replicates grow tenfold, on a case
# whose every replicate is small.
replicate_scenarios <- list(
  B2 = scenario("n = 8, p = 2, width 5", n = 8, p = 2, width = 5)
)
replicate_counts <- c(1e4, 1e5, 1e6)

# P10 in blocks of rows over future workers: the time against the single
# call, and the share of rows each block repeats as warm-up.
future_scenarios <- list(
  L2 = c(player_scenarios$P10, list(workers = 2, blocks = 4))
)
future_scenarios$L2$label <- paste(
  "P10 (n = 5000, p = 20, width 250) through `glide_shap_future()`,",
  "`plan(multisession, workers = 2)`, 4 row blocks")

# One long series: the memory a call needs above its data and result.
long_scenarios <- list(
  L1 = scenario("n = 10^6, p = 10, width 250, equal weights, online",
                n = 1e6, p = 10, width = 250)
)

# The fixed cost of a call, where the work of the windows is small.
overhead_scenarios <- list(
  C1 = scenario("2,000 calls, n = 100, p = 3, width 20, one thread",
                n = 100, p = 3, width = 20)
)

# The rolling regression itself, glide_lm(), on rollRegres's own ground
# (equal weights, no NA, intercept; coefficients, standard errors and
# R-squared) and past it: arbitrary weights, 100 responses, threads.
lm_scenario <- function(label, n, p, width = 250, q = 1, arbitrary = FALSE,
                        threads = NULL) {
  list(label = label, n = n, p = p, width = width, q = q, decay = 1,
       na = "none", arbitrary = arbitrary, threads = threads)
}
lm_scenarios <- list(
  R1 = lm_scenario("n = 20,000, p = 5, width 250", n = 20000, p = 5),
  R2 = lm_scenario("n = 200,000, p = 5, width 250", n = 200000, p = 5),
  R3 = lm_scenario("n = 20,000, p = 20, width 250", n = 20000, p = 20),
  R4 = lm_scenario("as R1 with arbitrary weights (runif)", n = 20000, p = 5,
                   arbitrary = TRUE),
  R5 = lm_scenario("as R1 with 100 responses", n = 20000, p = 5, q = 100),
  R6 = lm_scenario("n = 200,000, p = 10, one thread", n = 200000, p = 10,
                   threads = 1),
  R7 = lm_scenario("n = 200,000, p = 10, two threads", n = 200000, p = 10,
                   threads = 2)
)

# glide_lm() against glide_shap() on the same data, and two threads against
# one, each build's calls taking turns in one process.
side_scenarios <- list(
  R8 = lm_scenario("n = 20,000, p = 5, width 250", n = 20000, p = 5),
  R9 = lm_scenario("n = 20,000, p = 20, width 250", n = 20000, p = 20),
  R10 = lm_scenario("n = 200,000, p = 10, width 250", n = 200000, p = 10)
)

# Covariance matrices as input: the windows of a series of n rows, each as
# its covariance matrix.
cov_scenarios <- list(
  V1 = scenario("cov_importance() on 10,000 matrices, p = 10 (the windows of n = 10,249, width 250)",
                n = 10249, p = 10, width = 250)
)

chosen <- Sys.getenv("TIDEWISE_BENCH_SCENARIOS")
if (nzchar(chosen)) {
  chosen <- trimws(strsplit(chosen, ",")[[1]])
  unknown <- setdiff(chosen, c(names(scenarios), names(player_scenarios),
                               names(measure_scenarios),
                               names(design_scenarios), names(boot_scenarios),
                               names(replicate_scenarios),
                               names(future_scenarios),
                               names(long_scenarios),
                               names(overhead_scenarios),
                               names(lm_scenarios), names(side_scenarios),
                               names(cov_scenarios)))
  if (length(unknown)) stop("unknown scenario: ", paste(unknown, collapse = ", "))
  scenarios <- scenarios[intersect(chosen, names(scenarios))]
  player_scenarios <- player_scenarios[intersect(chosen, names(player_scenarios))]
  measure_scenarios <- measure_scenarios[intersect(chosen, names(measure_scenarios))]
  design_scenarios <- design_scenarios[intersect(chosen, names(design_scenarios))]
  boot_scenarios <- boot_scenarios[intersect(chosen, names(boot_scenarios))]
  replicate_scenarios <- replicate_scenarios[intersect(chosen, names(replicate_scenarios))]
  future_scenarios <- future_scenarios[intersect(chosen, names(future_scenarios))]
  long_scenarios <- long_scenarios[intersect(chosen, names(long_scenarios))]
  overhead_scenarios <- overhead_scenarios[intersect(chosen, names(overhead_scenarios))]
  lm_scenarios <- lm_scenarios[intersect(chosen, names(lm_scenarios))]
  side_scenarios <- side_scenarios[intersect(chosen, names(side_scenarios))]
  cov_scenarios <- cov_scenarios[intersect(chosen, names(cov_scenarios))]
}

source(file.path("bench", "bench-functions.R"))

# Runs a task of bench-functions.R in a fresh R process, with `lib` before
# the libraries of this one; NULL when it runs out of time.
in_child <- function(task, s = NULL, args = list(), timeout = child_timeout,
                     lib = NULL) {
  tryCatch(
    callr::r(function(task, s, args) {
      sys.source(file.path("bench", "bench-functions.R"), envir = globalenv())
      run_task(task, s, args)
    }, list(task, s, args), timeout = timeout,
    libpath = c(lib, .libPaths())),
    callr_timeout_error = function(e) NULL
  )
}

# Largest absolute difference, or Inf where the shapes or NA positions
# differ.
max_difference <- function(a, b) {
  if (is.list(a) || is.list(b)) {
    if (!is.list(a) || !is.list(b) || length(a) != length(b)) return(Inf)
    return(max(vapply(seq_along(a), function(i) max_difference(a[[i]], b[[i]]), 0)))
  }
  a <- unname(as.matrix(a))
  b <- unname(as.matrix(b))
  if (!identical(dim(a), dim(b)) || !identical(is.na(a), is.na(b))) return(Inf)
  if (all(is.na(a))) return(0)
  max(abs(a - b), na.rm = TRUE)
}

# The fast path's rows `at`, one matrix per response column.
rows_of <- function(out, at) {
  lapply(if (is.list(out)) out else list(out),
         function(m) as.matrix(m)[at, , drop = FALSE])
}

format_seconds <- function(x) {
  if (x >= 100) sprintf("%.0f", x) else format(signif(x, 3), scientific = FALSE)
}

format_ratio <- function(x) {
  if (x >= 100) format(round(x), big.mark = ",") else format(signif(x, 3))
}

format_difference <- function(x, tolerance) {
  if (!is.finite(x)) return("shapes or NA positions differ: FAILS")
  sprintf("max |diff| %.1e%s", x,
          if (x <= tolerance) "" else sprintf(": FAILS %g", tolerance))
}

footnotes <- character()
footnote <- function(text) {
  hit <- match(text, footnotes)
  if (is.na(hit)) {
    footnotes <<- c(footnotes, text)
    hit <- length(footnotes)
  }
  paste0(" (", letters[hit], ")")
}

machine_note <- function() {
  cpu <- grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)
  cpu <- if (length(cpu)) trimws(sub(".*:", "", cpu[1])) else "unknown CPU"
  threads <- Sys.getenv("RCPP_PARALLEL_NUM_THREADS")
  if (!nzchar(threads)) threads <- RcppParallel::defaultNumThreads()
  sprintf("%s, %d cores, %s threads, %s, tidewise %s", cpu,
          parallel::detectCores(), threads, R.version.string,
          utils::packageVersion("tidewise"))
}

# ------------------------------------------------------------------- run

load_test_helpers()
# only the scenarios compared with other methods need the peer and the harness
compared <- length(scenarios) > 0 || length(boot_scenarios) > 0 ||
  length(measure_scenarios) > 0
peers <- compared &&
  !identical(tolower(Sys.getenv("TIDEWISE_BENCH_PEERS")), "false") &&
  peer_available("relaimpo")
if (compared && !peers) {
  cat("relaimpo is left out or not installed (`make peers` installs it):",
      "its column shows \"-\"\n")
}

# one build of the harness for this run, loaded by every child process
h <- NULL
if (length(scenarios)) {
  Sys.setenv(TIDEWISE_HARNESS_CACHE = file.path(tempdir(), "harness"))
  h <- load_harness()
  cat("reference path:", if (is.null(h)) "none, the harness did not build"
      else reference_path(h)$label, "\n\n")
}

rows <- list()
checks <- character()
failed <- FALSE
check <- function(name, what, difference, tolerance) {
  checks <<- c(checks, sprintf("%s: glide_shap - %s: %s", name, what,
                               format_difference(difference, tolerance)))
  failed <<- failed || !(difference <= tolerance)
}

for (name in names(scenarios)) {
  s <- scenarios[[name]]
  cat(sprintf("%s: %s ... ", name, s$label))
  fast <- in_child("fast", s)
  if (is.null(fast)) {
    cat("timed out\n")
    rows[[name]] <- c(sprintf("> %.0f", child_timeout), "-", "-", "-", "-")
    next
  }
  seconds <- fast$seconds
  memory <- sprintf("%.0f (+%.0f)", fast$peak_mb,
                    fast$peak_mb - fast$baseline_mb)
  first_out <- if (is.list(fast$out)) fast$out[[1]] else fast$out
  n_windows <- sum(!is.na(as.matrix(first_out)[, 1]))

  ref_cell <- "-"
  estimate <- if (is.null(h)) NULL else in_child("estimate_reference", s)
  if (!is.null(estimate)) {
    ref <- if (estimate <= reference_limit) {
      in_child("reference", s, list(runs = if (estimate < 2) 3 else 1),
               timeout = 3 * reference_limit + 60)
    }
    if (!is.null(ref)) {
      check(name, "reference", max_difference(fast$out, ref$out), 1e-10)
      ref_cell <- format_ratio(ref$seconds / seconds)
    } else {
      ref_cell <- paste0(format_ratio(estimate / seconds), footnote(sprintf(
        "estimated, the reference would take over %.0f s: one of its windowed regressions of each subset size timed on all rows, weighted by the number of subsets (the work between regressions left out, so a low estimate)",
        reference_limit)))
    }
  }

  # first_limit: what one window may take before the method gets "-"
  competitors <- list(naive = list(max_windows = 40, first_limit = 120,
                                   tolerance = 1e-8, what = "naive R"))
  if (peers) {
    competitors$relaimpo <- list(max_windows = 20, first_limit = 60,
                                 tolerance = 1e-9, what = "relaimpo")
  }
  cells <- c(naive = "-", relaimpo = "-")
  for (method in names(competitors)) {
    m <- competitors[[method]]
    timeout <- m$first_limit + 3 * timing_budget + 30
    run <- in_child("windows", s,
                    list(method = method, max_windows = m$max_windows,
                         budget = timing_budget),
                    timeout = timeout)
    if (is.null(run)) {
      cells[[method]] <- paste0("-", footnote(sprintf(
        "%s not timed: no window done within %.0f s", m$what, timeout)))
      next
    }
    windows <- length(run$at)
    check(name, sprintf("%s (%d windows)", m$what, windows),
          max_difference(run$got, rows_of(fast$out, run$at)), m$tolerance)
    cells[[method]] <- paste0(
      format_ratio(run$seconds / windows * n_windows / seconds),
      if (windows < m$max_windows) {
        footnote(sprintf("%s timed on %d window%s and scaled", m$what,
                         windows, if (windows > 1) "s" else ""))
      }
    )
  }
  rows[[name]] <- c(format_seconds(seconds), memory, ref_cell, cells)
  cat(sprintf("%s s\n", format_seconds(seconds)))
}

if (length(rows)) {
  cat("\n| scenario | seconds | peak memory, MB (rise) | times faster than the reference path | than naive R | than relaimpo per window |\n")
  cat("|---|---|---|---|---|---|\n")
  for (name in names(rows)) {
    cat(sprintf("| %s %s | %s |\n", name, scenarios[[name]]$label,
                paste(rows[[name]], collapse = " | ")))
  }
  cat("\n", machine_note(), ". Seconds: median of up to 7 runs, each scenario ",
      "in a fresh R process; memory: that process's peak resident size and its ",
      "rise over the process with the data loaded. Naive R: per window and ",
      "subset, solve of the weighted cross-products in an R loop. Naive R (40 ",
      "windows) and relaimpo (20) timed on the newest windows and scaled to ",
      "every fitted window and response column.\n", sep = "")
  if (length(footnotes)) {
    cat(sprintf("(%s) %s\n", letters[seq_along(footnotes)], footnotes), sep = "")
  }
  cat("\nAgreement, on the windows compared:\n")
  cat(paste0("  ", checks, "\n"), sep = "")
}

player_checks <- character()
if (length(player_scenarios)) {
  # P2 again in this part, so that the ratios come from one stretch of time
  p2 <- in_child("fast", scenarios_all$P2)
  cat("\n| scenario | seconds | peak memory, MB (rise) | times the seconds of P2 (", 
      if (is.null(p2)) "-" else format_seconds(p2$seconds), " s in this run) |\n", sep = "")
  cat("|---|---|---|---|\n")
  for (name in names(player_scenarios)) {
    s <- player_scenarios[[name]]
    run <- in_child("fast", s)
    if (is.null(run)) {
      cat(sprintf("| %s %s | > %.0f | - | - |\n", name, s$label, child_timeout))
      next
    }
    ratio <- if (is.null(p2)) "-" else format(signif(run$seconds / p2$seconds, 3))
    cat(sprintf("| %s %s | %s | %.0f (+%.0f) | %s |\n", name, s$label,
                format_seconds(run$seconds), run$peak_mb,
                run$peak_mb - run$baseline_mb, ratio))
    if (name == "G3" && !is.null(p2)) {
      same <- identical(run$out$general, p2$out)
      player_checks <- c(player_checks, sprintf(
        "G3: general dominance identical to glide_shap() on P2: %s",
        if (same) "yes" else "no: FAILS"))
      failed <- failed || !same
    }
  }
  cat(paste0("\n  ", player_checks), "\n", sep = "")
}

if (length(measure_scenarios)) {
  cat("\n`glide_importance()`: seconds and peak memory, against P2 in the",
      "same run, and per window against relaimpo's calc.relimp(type = <the",
      "same measures>, rela = FALSE) timed on the newest windows (at most 3,",
      "within the budget) and scaled to every fitted window; relaimpo's",
      "values are checked against the package's there (1e-10).\n\n")
  p2 <- in_child("fast", scenarios_all$P2)
  cat("| scenario | seconds | peak memory, MB (rise) | times the seconds of P2 (",
      if (is.null(p2)) "-" else format_seconds(p2$seconds),
      " s in this run) | times faster than relaimpo per window |\n", sep = "")
  cat("|---|---|---|---|---|\n")
  measure_checks <- character()
  for (name in names(measure_scenarios)) {
    s <- measure_scenarios[[name]]
    run <- in_child("fast", s)
    if (is.null(run)) {
      cat(sprintf("| %s %s | > %.0f | - | - | - |\n", name, s$label,
                  child_timeout))
      next
    }
    peer <- if (peers) {
      in_child("relaimpo_measures", s,
               list(max_windows = 3, budget = timing_budget))
    }
    fitted <- sum(!is.na(attr(run$out[[s$measures[length(s$measures)]]],
                              "r.squared")))
    peer_cell <- "-"
    if (!is.null(peer)) {
      peer_cell <- sprintf("%s (%d windows timed)",
                           format_ratio(peer$seconds_per_window * fitted /
                                          run$seconds),
                           length(peer$at))
      difference <- max(vapply(s$measures, function(t) {
        max_difference(unclass(run$out[[t]])[peer$at, , drop = FALSE],
                       peer$values[[t]])
      }, 0))
      measure_checks <- c(measure_checks, sprintf(
        "%s: glide_importance - relaimpo: %s", name,
        format_difference(difference, 1e-10)))
      failed <- failed || !(difference <= 1e-10)
    }
    ratio <- if (is.null(p2)) "-" else format(signif(run$seconds / p2$seconds, 3))
    cat(sprintf("| %s %s | %s | %.0f (+%.0f) | %s | %s |\n", name, s$label,
                format_seconds(run$seconds), run$peak_mb,
                run$peak_mb - run$baseline_mb, ratio, peer_cell))
  }
  if (length(measure_checks)) cat(paste0("\n  ", measure_checks), "\n", sep = "")
}

if (length(design_scenarios)) {
  cat("\n`method = \"sample\"` against the exact split (every window):",
      "coverage of estimate +- 1.96 standard errors and mean absolute error",
      "at the default tolerance 0.002; then, at 960 orders per window, the",
      "root mean squared error of the package's design (balanced units of",
      "antithetic pairs) and of independent orders, and how many times more",
      "orders the independent ones need for the same error.\n\n")
  cat("| data | windows | coverage | mean abs. error | RMSE, balanced antithetic | RMSE, independent | times more orders for independent ones |\n")
  cat("|---|---|---|---|---|---|---|\n")
  design_checks <- character()
  for (name in names(design_scenarios)) {
    s <- design_scenarios[[name]]
    run <- in_child("sampling_design", s, list(orders = 960))
    if (is.null(run)) {
      cat(sprintf("| %s %s | timed out |\n", name, s$label))
      next
    }
    cat(sprintf("| %s %s | %d | %.3f | %.5f | %.5f | %.5f | %.1f |\n", name,
                s$label, run$windows, run$coverage, run$mean_error,
                run$rmse_antithetic, run$rmse_independent, run$fewer))
    # the bounds the test suite holds p = 12 to, here for every p
    ok <- run$coverage >= 0.93 && run$coverage <= 0.97 &&
      run$mean_error <= 0.002
    design_checks <- c(design_checks, sprintf(
      "%s: coverage within 0.93-0.97 and mean abs. error within 0.002: %s",
      name, if (ok) "yes" else "no: FAILS"))
    failed <- failed || !ok
  }
  cat(paste0("\n  ", design_checks), "\n", sep = "")
}

if (length(boot_scenarios)) {
  cat("\n`glide_shap_boot()`, 200 replicates: seconds and peak memory, against",
      "200 times P2 in the same run, and against relaimpo's boot.relimp (LMG,",
      "200 replicates) per window, timed on the newest windows and scaled to",
      "every window.\n\n")
  cat("| scenario | seconds | peak memory, MB (rise) | 200 x P2 + 2 s | times faster than boot.relimp |\n")
  cat("|---|---|---|---|---|\n")
  p2 <- in_child("fast", scenarios_all$P2)
  for (name in names(boot_scenarios)) {
    s <- boot_scenarios[[name]]
    run <- in_child("boot", s, list(replicates = 200))
    if (is.null(run)) {
      cat(sprintf("| %s %s | > %.0f | - | - | - |\n", name, s$label, child_timeout))
      next
    }
    peer <- if (peers) {
      in_child("relaimpo_boot", s, list(replicates = 200, max_windows = 20,
                                         budget = timing_budget))
    }
    peer_cell <- if (is.null(peer)) "-" else sprintf(
      "%s (%d windows timed)",
      format_ratio(peer$seconds_per_window * run$windows / run$seconds),
      peer$windows)
    budget <- if (is.null(p2)) "-" else format_seconds(200 * p2$seconds + 2)
    cat(sprintf("| %s %s | %s | %.0f (+%.0f) | %s | %s |\n", name, s$label,
                format_seconds(run$seconds), run$peak_mb,
                run$peak_mb - run$baseline_mb, budget, peer_cell))
  }
}

if (length(replicate_scenarios)) {
  cat("\n`glide_shap_boot()` as the replicates grow tenfold, each count in a",
      "fresh R process: seconds, CPU seconds of the process (user and",
      "system, which the load of a shared machine moves less) and peak",
      "resident memory (its rise above R with the data); per replicate, the",
      "CPU time and the rise against the smallest count whose rise is the",
      "replicates' own (10^5). Linear growth keeps both ratios near 1.\n\n")
  cat("| scenario | replicates | seconds | CPU seconds | peak memory, MB (rise) | CPU microseconds per replicate | rise, bytes per replicate | CPU per replicate against 10^4 | rise per replicate against 10^5 |\n")
  cat("|---|---|---|---|---|---|---|---|---|\n")
  for (name in names(replicate_scenarios)) {
    s <- replicate_scenarios[[name]]
    runs <- lapply(replicate_counts, function(r) {
      in_child("boot", s, list(replicates = r))
    })
    per_replicate <- function(k) runs[[k]]$cpu_seconds / replicate_counts[k]
    rise_per <- function(k) {
      (runs[[k]]$peak_mb - runs[[k]]$baseline_mb) * 1048576 / replicate_counts[k]
    }
    for (k in seq_along(replicate_counts)) {
      r <- replicate_counts[k]
      run <- runs[[k]]
      if (is.null(run)) {
        cat(sprintf("| %s %s | %.0e | > %.0f | - | - | - | - | - | - |\n", name,
                    s$label, r, child_timeout))
        next
      }
      cpu_ratio <- if (is.null(runs[[1]])) "-" else
        format(signif(per_replicate(k) / per_replicate(1), 3))
      # the rise of the fewest replicates is mostly R's and the
      # allocator's own
      rise_ratio <- if (k < 2 || is.null(runs[[2]])) "-" else
        format(signif(rise_per(k) / rise_per(2), 3))
      cat(sprintf("| %s %s | %.0e | %s | %s | %.0f (+%.0f) | %.1f | %.0f | %s | %s |\n",
                  name, s$label, r, format_seconds(run$seconds),
                  format_seconds(run$cpu_seconds), run$peak_mb,
                  run$peak_mb - run$baseline_mb, 1e6 * per_replicate(k),
                  rise_per(k), cpu_ratio, rise_ratio))
    }
  }
}

if (length(future_scenarios)) {
  cat("\n`glide_shap_future()` in blocks of rows against the single",
      "`glide_shap()` call on the same data in this run, each in a fresh R",
      "process; the workers are started and have loaded tidewise before the",
      "timing, and run one thread each. Memory: the calling process only.\n\n")
  cat("| scenario | seconds | peak memory, MB (rise) | single call, seconds | times the single call | warm-up rows (share of n; bound blocks x (width - 1) / n) |\n")
  cat("|---|---|---|---|---|---|\n")
  for (name in names(future_scenarios)) {
    s <- future_scenarios[[name]]
    single <- in_child("fast", s)
    run <- in_child("future", s)
    if (is.null(run) || is.null(single)) {
      cat(sprintf("| %s %s | %s | - | %s | - | - |\n", name, s$label,
                  if (is.null(run)) sprintf("> %.0f", child_timeout) else
                    format_seconds(run$seconds),
                  if (is.null(single)) sprintf("> %.0f", child_timeout) else
                    format_seconds(single$seconds)))
      next
    }
    check(name, "the single call", max_difference(run$out, single$out), 1e-12)
    cat(sprintf("| %s %s | %s | %.0f (+%.0f) | %s | %s | %d of %d (%.1f %%; %.1f %%) |\n",
                name, s$label, format_seconds(run$seconds), run$peak_mb,
                run$peak_mb - run$baseline_mb, format_seconds(single$seconds),
                format(signif(run$seconds / single$seconds, 3)),
                run$warm_up_rows, s$n, 100 * run$warm_up_rows / s$n,
                100 * s$blocks * (s$width - 1) / s$n))
    cat(sprintf("\n  %s\n", checks[length(checks)]))
  }
}

if (length(long_scenarios)) {
  cat("\nOne long series in a fresh R process: seconds and peak resident",
      "memory of the call; data and result are the sizes of x and y and of",
      "the contributions. The peak above R without the data is the data plus",
      "the call's rise; the bound is 1.5 x (data + result).\n\n")
  cat("| scenario | seconds | peak memory, MB (rise) | data, MB | result, MB | data + rise, MB | bound, MB |\n")
  cat("|---|---|---|---|---|---|---|\n")
  for (name in names(long_scenarios)) {
    s <- long_scenarios[[name]]
    run <- in_child("long", s)
    if (is.null(run)) {
      cat(sprintf("| %s %s | > %.0f | - | - | - | - | - |\n", name, s$label,
                  child_timeout))
      next
    }
    rise <- run$peak_mb - run$baseline_mb
    cat(sprintf("| %s %s | %s | %.0f (+%.0f) | %.0f | %.0f | %.0f | %.0f |\n",
                name, s$label, format_seconds(run$seconds), run$peak_mb, rise,
                run$data_mb, run$result_mb, run$data_mb + rise,
                1.5 * (run$data_mb + run$result_mb)))
  }
}

if (length(cov_scenarios)) {
  cat("\nCovariance matrices as input, in a fresh R process: seconds and peak",
      "resident memory of cov_importance() (the rise above R holding the",
      "matrices), beside glide_shap() on the series the windows' matrices",
      "came from, and the largest difference of the two splits.\n\n")
  cat("| scenario | seconds | peak memory, MB (rise) | matrices, MB | glide_shap() on the series, seconds | largest difference |\n")
  cat("|---|---|---|---|---|---|\n")
  for (name in names(cov_scenarios)) {
    s <- cov_scenarios[[name]]
    run <- in_child("cov", s)
    if (is.null(run)) {
      cat(sprintf("| %s %s | > %.0f | - | - | - | - |\n", name, s$label,
                  child_timeout))
      next
    }
    cat(sprintf("| %s %s | %s | %.0f (+%.0f) | %.1f | %s | %.1e |\n", name,
                s$label, format_seconds(run$seconds), run$peak_mb,
                run$peak_mb - run$baseline_mb, run$matrices_mb,
                format_seconds(run$shap_seconds), run$difference))
  }
}

# Instructions per call of C1's calls, counted by callgrind (valgrind): the
# same for the same binary and data whatever else the machine does, so the
# ratios hold where the timings above move with the load.
count_call_instructions <- function(builds, n_calls = 1000) {
  valgrind <- Sys.which("valgrind")
  if (!nzchar(valgrind)) {
    cat("\n  valgrind is not installed: no instruction counts\n")
    return(invisible())
  }
  r_binary <- file.path(R.home("bin"), "exec", "R")
  count <- function(lib, n, interface) {
    out <- suppressWarnings(system2(
      valgrind, c("--tool=callgrind", "--callgrind-out-file=/dev/null",
                  r_binary, "--no-echo", "--no-restore",
                  "--file=bench/call-instructions.R", "--args",
                  shQuote(if (is.null(lib)) "" else lib), n, interface),
      stdout = TRUE, stderr = TRUE, env = paste0("R_HOME=", R.home())))
    hit <- regmatches(out, regexpr("Collected : [0-9]+", out))
    if (length(hit) == 0) return(NA_real_)
    as.numeric(sub("Collected : ", "", hit[1]))
  }
  per_call <- list()
  for (b in seq_along(builds)) {
    for (interface in c("matrix", "formula")) {
      per_call[[paste(b, interface)]] <-
        (count(builds[[b]]$lib, n_calls, interface) -
           count(builds[[b]]$lib, 0, interface)) / n_calls
    }
  }
  cat(sprintf("\nC1 in instructions per call (callgrind, %d calls less none):\n\n",
              n_calls))
  cat("| build | interface | thousand instructions per call | ratio |\n")
  cat("|---|---|---|---|\n")
  this <- length(builds)
  for (b in seq_along(builds)) {
    for (interface in c("matrix", "formula")) {
      key <- paste(b, interface)
      ratio <- if (b == this && interface == "matrix" && this > 1) {
        sprintf("%.2f x the reference build's matrix call",
                per_call[[key]] / per_call[["1 matrix"]])
      } else if (interface == "formula") {
        sprintf("%.2f x the matrix call",
                per_call[[key]] / per_call[[paste(b, "matrix")]])
      } else ""
      cat(sprintf("| %s | %s | %.0f | %s |\n", builds[[b]]$label, interface,
                  per_call[[key]] / 1000, ratio))
    }
  }
  invisible(per_call)
}

if (length(overhead_scenarios)) {
  baseline_lib <- Sys.getenv("TIDEWISE_BENCH_BASELINE_LIB")
  builds <- list(list(label = "this build", lib = NULL))
  if (nzchar(baseline_lib)) {
    builds <- c(list(list(label = "reference build", lib = baseline_lib)), builds)
  }
  n_calls <- 2000
  cat(sprintf(paste("\nC1: %s calls of glide_shap() on diff(log(EuStockMarkets))[1:100, ],",
                    "DAX on SMI, CAC and FTSE, width 20, RCPP_PARALLEL_NUM_THREADS = 1:",
                    "the best of three runs, each in a fresh R process, the",
                    "builds and interfaces taking turns; memory: the largest",
                    "peak resident size of the three processes and its rise",
                    "over the process before the calls.\n\n"),
              format(n_calls, big.mark = ",")))
  if (!nzchar(baseline_lib)) {
    cat("TIDEWISE_BENCH_BASELINE_LIB is not set: no reference build to compare with\n\n")
  }
  cells <- list()
  for (round in 1:3) {
    for (b in seq_along(builds)) {
      for (interface in c("matrix", "formula")) {
        key <- paste(b, interface)
        run <- in_child("call_overhead", NULL,
                        list(interface = interface, n_calls = n_calls, runs = 1),
                        lib = builds[[b]]$lib)
        if (is.null(run)) next
        old <- cells[[key]]
        cells[[key]] <- list(
          seconds = min(old$seconds, run$seconds),
          peak_mb = max(old$peak_mb, run$peak_mb),
          rise_mb = max(old$rise_mb, run$peak_mb - run$baseline_mb),
          version = run$version, path = run$path, out = run$out)
      }
    }
  }
  us <- function(key) {
    if (is.null(cells[[key]])) NA_real_ else 1e6 * cells[[key]]$seconds / n_calls
  }
  cat("| build | interface | microseconds per call | peak memory, MB (rise) | ratio |\n")
  cat("|---|---|---|---|---|\n")
  this <- length(builds)
  for (b in seq_along(builds)) {
    for (interface in c("matrix", "formula")) {
      key <- paste(b, interface)
      cell <- cells[[key]]
      ratio <- if (b == this && interface == "matrix" && this > 1) {
        sprintf("%.2f x the reference build's matrix call",
                us(key) / us("1 matrix"))
      } else if (interface == "formula") {
        sprintf("%.2f x the matrix call", us(key) / us(paste(b, "matrix")))
      } else ""
      cat(sprintf("| %s (%s) | %s | %s | %s | %s |\n", builds[[b]]$label,
                  if (is.null(cell)) "-" else cell$version, interface,
                  if (is.null(cell)) "timed out" else sprintf("%.0f", us(key)),
                  if (is.null(cell)) "-" else
                    sprintf("%.0f (+%.1f)", cell$peak_mb, cell$rise_mb),
                  ratio))
    }
  }
  if (!is.null(cells[[paste(this, "matrix")]]) &&
      !is.null(cells[[paste(this, "formula")]])) {
    # the record names the response as each call wrote it
    values <- function(out) list(c(out), dimnames(out))
    same <- identical(values(cells[[paste(this, "matrix")]]$out),
                      values(cells[[paste(this, "formula")]]$out))
    cat(sprintf("\n  C1: matrix and formula calls give the same values and names: %s\n",
                if (same) "yes" else "no: FAILS"))
    failed <- failed || !same
  }
  count_call_instructions(builds)
}

if (length(lm_scenarios)) {
  baseline_lib <- Sys.getenv("TIDEWISE_BENCH_BASELINE_LIB")
  cat(paste("\nRolling regression: glide_lm() (coefficients, standard errors",
            "and R-squared) beside rollRegres's roll_regres.fit() (QR updates;",
            "coefficients, sigma and R-squared; from the private peer library),",
            "a loop of lm.wfit() over the windows (timed on 200 windows and",
            "scaled), and the reference build when one is given",
            "(TIDEWISE_BENCH_BASELINE_LIB). Seconds are the median of 7 calls",
            "in one fresh R process after one unmeasured call; the builds take",
            "turns, three rounds each, and the median round is shown. Peak:",
            "the process's peak resident memory above its size before the",
            "calls, in MB. Ratios are the other's seconds over glide_lm()'s.\n\n"))
  if (!nzchar(baseline_lib)) {
    cat("TIDEWISE_BENCH_BASELINE_LIB is not set: no reference build to compare with\n\n")
  }
  cat("| | scenario | glide_lm() s | peak MB | reference build s (ratio) | rollRegres s (ratio) | lm.wfit loop s (ratio) | coefficients vs rollRegres |\n")
  cat("|---|---|---|---|---|---|---|---|\n")
  median_of <- function(runs, field) {
    values <- unlist(lapply(runs, function(r) r[[field]]))
    if (length(values)) stats::median(values) else NA_real_
  }
  lm_rounds <- list()
  for (name in names(lm_scenarios)) {
    s <- lm_scenarios[[name]]
    this <- base <- list()
    for (round in 1:3) {
      if (nzchar(baseline_lib)) {
        # the reference build's 100 responses take seconds a call
        base[[round]] <- in_child("lm", s, list(reps = if (s$q > 1) 1 else 7),
                                  lib = baseline_lib)
      }
      this[[round]] <- in_child("lm", s, list(reps = 7))
    }
    lm_rounds[[name]] <- this
    peer <- if (s$arbitrary || !is.null(s$threads) && s$threads == 1) NULL else
      in_child("lm_peer", s, list(reps = 7))
    loop <- in_child("lm_loop", s, list(windows = 200))
    seconds <- median_of(this, "seconds")
    ratio_cell <- function(other) {
      if (is.null(other) || !is.finite(other)) return("-")
      sprintf("%s (%s)", format_seconds(other), format_ratio(other / seconds))
    }
    base_seconds <- if (length(base)) median_of(base, "seconds") else NA
    agreement <- if (is.null(peer) || is.null(peer$difference)) {
      if (s$arbitrary) "(rollRegres has no weights)" else "-"
    } else {
      check(name, "rollRegres coefficients", peer$difference, 1e-9)
      format_difference(peer$difference, 1e-9)
    }
    cat(sprintf("| %s | %s | %s | %.0f | %s | %s | %s | %s |\n", name, s$label,
                format_seconds(seconds), median_of(this, "peak_mb"),
                ratio_cell(base_seconds), ratio_cell(peer$seconds),
                ratio_cell(loop$seconds), agreement))
  }
  if (all(c("R6", "R7") %in% names(lm_rounds))) {
    cat(sprintf("\nR7 against R6: two threads %.2f times as fast as one\n",
                median_of(lm_rounds$R6, "seconds") /
                  median_of(lm_rounds$R7, "seconds")))
  }
  if (!peer_load("rollRegres", peer_lib_dir())) {
    cat(paste("\nrollRegres is not in the peer library",
              "(TIDEWISE_PEER_LIB): its column shows \"-\"\n"))
  }
}

if (length(side_scenarios)) {
  baseline_lib <- Sys.getenv("TIDEWISE_BENCH_BASELINE_LIB")
  cat(paste("\nglide_lm() against glide_shap() on the same data (equal",
            "weights, intercept), on one thread and on two: in one fresh R",
            "process per build, the four calls take turns over 7 rounds (at",
            "n = 20,000, p = 5, each measurement the mean of 10 calls in a",
            "row)",
            "(glide_shap() at p = 20, some 100 times longer, over 1, without",
            "the unmeasured call) after one unmeasured call of each; the least",
            "CPU seconds (every thread) and elapsed seconds of each are kept,",
            "and the builds take turns over two processes each (one at",
            "p = 20), the least kept. Ratios are",
            "taken within a build: glide_lm()'s one-thread elapsed seconds",
            "over its two-thread ones, and glide_lm()'s seconds over",
            "glide_shap()'s on as many threads.\n\n"))
  builds <- list(this = NULL)
  if (nzchar(baseline_lib)) builds <- list(reference = baseline_lib, this = NULL)
  cat("| | data | build | glide_lm() 1 thread: CPU s (elapsed) | glide_lm() 2 threads | glide_shap() 1 thread | glide_shap() 2 threads | glide_lm() 2 threads against 1 (elapsed) | glide_lm() / glide_shap(), 1 thread: CPU (elapsed) | 2 threads: CPU (elapsed) |\n")
  cat("|---|---|---|---|---|---|---|---|---|---|\n")
  for (name in names(side_scenarios)) {
    s <- side_scenarios[[name]]
    args <- list(rounds = 7, shap_rounds = if (s$p >= 20) 1 else 7,
                 calls = if (s$n * s$p <= 1e5) 10 else 1)
    best <- list()
    for (round in seq_len(if (s$p >= 20) 1 else 2)) {
      for (b in names(builds)) {
        out <- in_child("lm_side_by_side", s, args, lib = builds[[b]])
        if (is.null(out)) next
        best[[b]] <- if (is.null(best[[b]])) out$cells else {
          merged <- best[[b]]
          merged$cpu <- pmin(merged$cpu, out$cells$cpu)
          merged$wall <- pmin(merged$wall, out$cells$wall)
          merged
        }
      }
    }
    for (b in names(best)) {
      cells <- best[[b]]
      at <- function(fun, threads) cells[cells$fun == fun & cells$threads == threads, ]
      cell <- function(fun, threads) {
        x <- at(fun, threads)
        sprintf("%s (%s)", format_seconds(x$cpu), format_seconds(x$wall))
      }
      ratio <- function(threads) {
        a <- at("lm", threads)
        b <- at("shap", threads)
        sprintf("%.2f (%.2f)", a$cpu / b$cpu, a$wall / b$wall)
      }
      cat(sprintf("| %s | %s | %s | %s | %s | %s | %s | %.2f | %s | %s |\n",
                  name, s$label, b, cell("lm", 1), cell("lm", 2),
                  cell("shap", 1), cell("shap", 2),
                  at("lm", 1)$wall / at("lm", 2)$wall, ratio(1), ratio(2)))
    }
  }
}

if (n_small_calls > 0) {
  block <- min(1000, n_small_calls)
  cat(sprintf("\n%s calls of glide_shap(x, y, width = 20), x 100 x 3, in a fresh R process:\n\n",
              format(n_small_calls, big.mark = ",")))
  small <- in_child("small_calls", args = list(n_calls = n_small_calls,
                                               block = block))
  if (is.null(small)) {
    cat(sprintf("timed out after %.0f s\n", child_timeout))
  } else {
    cat("| calls | microseconds per call | resident memory after gc(), MB |\n")
    cat("|---|---|---|\n")
    cat(sprintf("| %s | %.0f | %.1f |\n", format(small$calls, big.mark = ","),
                small$us_per_call, small$rss_mb), sep = "")
    cat(sprintf("\nlast block against the first: %.2f times the time per call, %+.1f MB resident\n",
                small$us_per_call[nrow(small)] / small$us_per_call[1],
                small$rss_mb[nrow(small)] - small$rss_mb[1]))
  }
}

if (failed) {
  cat("\nA method disagrees with glide_shap beyond its tolerance (see above).\n")
  quit(status = 1)
}
