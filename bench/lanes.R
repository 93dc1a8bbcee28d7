# The exact walk with windows in vector lanes against the scalar walk and
# against another build of the package, side by side in one run:
#
#   TIDEWISE_BENCH_BASELINE_LIB=/path/to/library Rscript bench/lanes.R
#
# from the repository root, with this build first on the library path
# (R_LIBS). Each measurement is one fresh R process on one thread that
# times a scenario's call a few times and keeps the least CPU time per
# call; the builds take turns, round after round, so that the machine's
# load falls on all of them alike, and the best of the rounds is shown.
# Columns: the baseline build, this build with TIDEWISE_SIMD=scalar, this
# build with its lanes; the speed-ups; the CPU nanoseconds per coalition
# (each fitted window's 2^p - 1) on one core.
#
# Environment variables:
#   TIDEWISE_BENCH_SCENARIOS  e.g. "P2,G3" (default P2,G3,P5,P11,P10,G1)
#   TIDEWISE_BENCH_ROUNDS     rounds per scenario (default 5; 3 for P10, P11)

if (!file.exists(file.path("bench", "bench-functions.R"))) {
  stop("run the benchmark from the repository root")
}
for (pkg in c("callr", "RcppParallel")) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    stop("the benchmark needs the package '", pkg, "'")
  }
}

lane_scenarios <- list(
  P2 = list(label = "n = 2520, p = 10, width 252", n = 2520, p = 10,
            width = 252, calls = 20),
  G3 = list(label = "`glide_dominance()` on P2", n = 2520, p = 10,
            width = 252, calls = 10, dominance = TRUE),
  P5 = list(label = "n = 500, p = 20, width 250", n = 500, p = 20,
            width = 250, calls = 1),
  P11 = list(label = "n = 300, p = 24, width 250", n = 300, p = 24,
             width = 250, calls = 1, rounds = 3),
  P10 = list(label = "n = 5000, p = 20, width 250", n = 5000, p = 20,
             width = 250, calls = 1, rounds = 3),
  G1 = list(label = "n = 2520, width 252, 60 columns in 10 groups of 6, 2 columns `always`",
            n = 2520, p = 62, width = 252, calls = 3, players = 10,
            groups = split(paste0("x", 1:60),
                           paste0("g", sprintf("%02d", rep(1:10, each = 6)))),
            always = c("x61", "x62"))
)

wanted <- Sys.getenv("TIDEWISE_BENCH_SCENARIOS")
if (nzchar(wanted)) {
  lane_scenarios <- lane_scenarios[trimws(strsplit(wanted, ",")[[1]])]
}
baseline_lib <- Sys.getenv("TIDEWISE_BENCH_BASELINE_LIB")
this_lib <- dirname(find.package("tidewise"))
builds <- list(scalar = list(lib = this_lib, simd = "scalar"),
               lanes = list(lib = this_lib, simd = ""))
if (nzchar(baseline_lib)) {
  builds <- c(list(baseline = list(lib = baseline_lib, simd = "")), builds)
}

# One process: the scenario's data as bench.R makes them, one call to warm
# up, then the least CPU seconds of one call over `calls` timed calls, and
# the number of fitted windows.
time_in_process <- function(build, s) {
  callr::r(function(lib, simd, s, functions) {
    if (nzchar(simd)) Sys.setenv(TIDEWISE_SIMD = simd) else
      Sys.unsetenv("TIDEWISE_SIMD")
    library(tidewise, lib.loc = lib)
    RcppParallel::setThreadOptions(numThreads = 1)
    source(functions, local = TRUE)
    d <- make_data(c(s, list(q = 1, decay = 1, na = "none", outlier = NULL)))
    f <- if (isTRUE(s$dominance)) {
      function() glide_dominance(d$x, d$y, s$width)
    } else {
      function() glide_shap(d$x, d$y, s$width, groups = s$groups,
                            always = s$always)
    }
    out <- f()
    general <- if (isTRUE(s$dominance)) out$general else out
    seconds <- vapply(seq_len(max(s$calls, 2)), function(k) {
      t0 <- proc.time()
      f()
      t1 <- proc.time() - t0
      t1[["user.self"]] + t1[["sys.self"]]
    }, numeric(1))
    list(seconds = min(seconds),
         windows = sum(!is.na(as.matrix(general)[, 1])))
  }, args = list(lib = build$lib, simd = build$simd, s = s,
                 functions = normalizePath("bench/bench-functions.R")),
  libpath = c(build$lib, .libPaths()))
}

rows <- list()
bests <- list()
for (id in names(lane_scenarios)) {
  s <- lane_scenarios[[id]]
  rounds <- as.integer(Sys.getenv("TIDEWISE_BENCH_ROUNDS",
                                  if (is.null(s$rounds)) 5 else s$rounds))
  best <- setNames(rep(Inf, length(builds)), names(builds))
  windows <- NA
  for (r in seq_len(rounds)) {
    for (b in names(builds)) {
      got <- time_in_process(builds[[b]], s)
      best[[b]] <- min(best[[b]], got$seconds)
      windows <- got$windows
    }
  }
  bests[[id]] <- best
  coalitions <- windows * (2^(if (is.null(s$players)) s$p else s$players) - 1)
  rows[[id]] <- data.frame(
    scenario = paste(id, s$label), windows = windows,
    t(setNames(signif(best, 3), paste(names(best), "s"))),
    lanes_vs_scalar = round(best[["scalar"]] / best[["lanes"]], 2),
    t(setNames(signif(1e9 * best / coalitions, 3),
               paste(names(best), "ns/coalition"))),
    check.names = FALSE)
  if ("baseline" %in% names(best)) {
    rows[[id]]$lanes_vs_baseline <- round(best[["baseline"]] / best[["lanes"]],
                                          2)
  }
  message(id, " done")
}
table <- do.call(rbind, rows)
print(table, row.names = FALSE)
if (all(c("P2", "G3") %in% names(bests))) {
  for (b in names(builds)) {
    cat(sprintf("G3 / P2, %s: %.2f\n", b, bests$G3[[b]] / bests$P2[[b]]))
  }
}
