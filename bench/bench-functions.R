# What bench/bench.R measures, sourced both by it and by the fresh R process
# it starts for every measurement (run_task below), so that no measurement
# pays for what an earlier one left behind: TBB task arenas, a grown heap, a
# loaded peer. Run from the repository root.

# ------------------------------------------------------------------ data

# The data of a scenario, the same in every process: correlated regressors
# (one common factor), a response linear in them plus noise, and missing
# regressor values and outliers as the scenario asks.
make_data <- function(s) {
  set.seed(20240607)
  common <- stats::rnorm(s$n)
  x <- 0.6 * common + matrix(stats::rnorm(s$n * s$p), s$n, s$p)
  colnames(x) <- paste0("x", seq_len(s$p))
  beta <- seq(1, 0.1, length.out = s$p)
  y <- drop(x %*% beta) + matrix(stats::rnorm(s$n * s$q, sd = 2), s$n, s$q)
  if (s$q == 1) y <- drop(y)
  na_cols <- switch(s$na, none = integer(), every = seq_len(s$p),
                    two = c(3L, 7L))
  for (j in na_cols) x[sample(s$n, round(0.05 * s$n)), j] <- NA
  # after every draw, so that the rest of the data is the scenario's without
  # outliers
  if (!is.null(s$outlier)) {
    rows <- seq(s$outlier_every, s$n, by = s$outlier_every)
    x[cbind(rows, (seq_along(rows) - 1) %% s$p + 1)] <- s$outlier
  }
  list(x = x, y = y, weights = s$decay^((s$width - 1):0))
}

fast_path <- function(d, s) {
  if (!is.null(s$measures)) {
    return(glide_importance(d$x, d$y, s$width, d$weights, min_obs = s$min_obs,
                            online = s$online, type = s$measures))
  }
  if (isTRUE(s$dominance)) {
    return(glide_dominance(d$x, d$y, s$width, d$weights, min_obs = s$min_obs,
                           online = s$online, groups = s$groups,
                           always = s$always))
  }
  method <- if (is.null(s$method)) "exact" else s$method
  if (method == "sample") set.seed(20261216)
  glide_shap(d$x, d$y, s$width, d$weights, min_obs = s$min_obs,
             online = s$online, groups = s$groups, always = s$always,
             method = method)
}

# The resident size the peak of a measurement is compared with, in MB,
# after a gc(). Writing 5 to clear_refs resets the high-water mark to the
# current resident size, so that building the data does not count (Linux >=
# 4.0); without it the current size is the baseline.
memory_baseline <- function() {
  invisible(gc())
  reset <- tryCatch({
    cat("5", file = "/proc/self/clear_refs")
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
  status_mb(if (reset) "VmHWM" else "VmRSS")
}

# Resident memory figures of this process from /proc, in MB.
status_mb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"),
               value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}

# Seconds per call of f, repeated until at least min_seconds have passed.
seconds_per_call <- function(f, min_seconds = 0.05) {
  reps <- 0
  start <- proc.time()[["elapsed"]]
  repeat {
    f()
    reps <- reps + 1
    elapsed <- proc.time()[["elapsed"]] - start
    if (elapsed >= min_seconds) return(elapsed / reps)
  }
}

# ------------------------------------------------------------- reference

load_test_helpers <- function() {
  for (file in c("helper-peers.R", "helper-harness.R")) {
    sys.source(file.path("tests", "testthat", file), envir = globalenv())
  }
  Sys.setenv(TIDEWISE_SRC = normalizePath("src"))
}

# The test harness compiled from src/ (reused from TIDEWISE_HARNESS_CACHE),
# or NULL when it cannot be built.
load_harness <- function() {
  tryCatch(harness(), error = function(e) NULL, skip = function(e) NULL)
}

# Rows missing a regressor take the response out of every subset's sample.
mask_response <- function(x, y) {
  incomplete <- rowSums(is.na(x)) > 0
  if (is.matrix(y)) y[incomplete, ] <- NA else y[incomplete] <- NA
  y
}

# The reference path with glide_shap's arguments: one windowed regression
# per subset. Until the harness exports it, the installed glide_shap on the
# masked response is that path.
reference_path <- function(h) {
  if (exists("h_glide_shap_reference", envir = h, inherits = FALSE)) {
    return(list(fun = h$h_glide_shap_reference,
                label = "the harness's h_glide_shap_reference"))
  }
  list(
    fun = function(x, y, width, weights, intercept, min_obs, complete_obs,
                   mark_na, online) {
      glide_shap(x, mask_response(x, y), width, weights, intercept, min_obs,
                 complete_obs, mark_na, online)
    },
    label = "stand-in, the harness has no reference path: the installed glide_shap on the masked response"
  )
}

# The reference runs one windowed regression per subset and response: its
# time is estimated from one regression of each subset size, weighted by the
# number of subsets of that size. That leaves out the work between the
# regressions, so the estimate is on the low side.
estimate_reference <- function(h, d, s) {
  set.seed(1)
  y <- mask_response(d$x, d$y)
  y1 <- if (is.matrix(y)) y[, 1] else y
  per_size <- vapply(seq_len(s$p), function(k) {
    xk <- d$x[, sort(sample(s$p, k)), drop = FALSE]
    seconds_per_call(function() {
      h$h_glide_lm_z(xk, y1, s$width, d$weights, TRUE, s$min_obs, TRUE,
                     FALSE, s$online)
    })
  }, 0)
  s$q * sum(choose(s$p, seq_len(s$p)) * per_size)
}

# ------------------------------------------------------ naive R and peers

# The textbook loop: per window and per subset, the weighted cross-products
# of the subset's design (intercept first) and a solve, then the Shapley sum.
# The contributions of the windows ending at the rows in `at` (intercept
# models, as in every scenario), one matrix per response column, NA where a
# window has fewer than min_obs complete rows.
naive_shap <- function(d, s, at) {
  x <- d$x
  y <- as.matrix(d$y)
  p <- ncol(x)
  bits <- 2^(seq_len(p) - 1)
  codes <- 0:(2^p - 1)
  without <- lapply(bits, function(b) codes[bitwAnd(codes, b) == 0])
  size <- rowSums(outer(codes, bits, function(k, b) bitwAnd(k, b) > 0))
  # coalitions lacking a column have at most p - 1 members
  weight_of_size <- factorial(0:(p - 1)) * factorial((p - 1):0) / factorial(p)
  lapply(seq_len(ncol(y)), function(z) {
    out <- matrix(NA_real_, length(at), p)
    for (a in seq_along(at)) {
      rows <- max(1, at[a] - s$width + 1):at[a]
      w <- d$weights[length(d$weights) - (at[a] - rows)]
      keep <- stats::complete.cases(x[rows, , drop = FALSE], y[rows, z])
      if (sum(keep) < s$min_obs) next
      xw <- x[rows[keep], , drop = FALSE]
      yw <- y[rows[keep], z]
      w <- w[keep]
      tss <- sum(w * (yw - sum(w * yw) / sum(w))^2)
      rsq <- numeric(2^p)
      for (k in seq_len(2^p - 1)) {
        design <- cbind(1, xw[, bitwAnd(k, bits) > 0, drop = FALSE])
        b <- solve(crossprod(design, w * design), crossprod(design, w * yw))
        rsq[k + 1] <- 1 - sum(w * (yw - design %*% b)^2) / tss
      }
      out[a, ] <- vapply(seq_len(p), function(j) {
        k <- without[[j]]
        sum(weight_of_size[size[k + 1] + 1] *
              (rsq[k + bits[j] + 1] - rsq[k + 1]))
      }, 0)
    }
    out
  })
}

relaimpo_shap <- function(d, s, at) {
  y <- as.matrix(d$y)
  lapply(seq_len(ncol(y)), function(z) {
    peer_lmg_contrib(d$x, y[, z], s$width, d$weights, s$min_obs,
                     at = at)[at, , drop = FALSE]
  })
}

# relaimpo's calc.relimp(rela = FALSE) of the scenario's measures for the
# windows ending at the rows in `at`, with the window's weights: per
# measure, a matrix of one row per window.
relaimpo_measures <- function(d, s, at) {
  rows_of <- lapply(s$measures, function(t) NULL)
  names(rows_of) <- s$measures
  for (i in at) {
    rows <- max(1, i - s$width + 1):i
    w <- d$weights[length(d$weights) - (i - rows)]
    frame <- data.frame(y = d$y[rows], d$x[rows, , drop = FALSE])
    peer <- relaimpo::calc.relimp(frame, weights = w, type = s$measures,
                                  rela = FALSE, rank = FALSE)
    for (t in s$measures) rows_of[[t]] <- rbind(rows_of[[t]], attr(peer, t))
  }
  rows_of
}

# ----------------------------------------------------------------- tasks

# The scenario's call: timed (median of several runs where they are short),
# with the peak resident memory of the first run and the baseline it started
# from, the process with its data loaded.
task_fast <- function(d, s, args) {
  baseline <- memory_baseline()
  first <- system.time(out <- fast_path(d, s))[["elapsed"]]
  peak <- status_mb("VmHWM")
  extra <- if (first < 0.5) 6 else if (first < 5) 2 else 0
  times <- c(first, vapply(seq_len(extra), function(i) {
    system.time(fast_path(d, s))[["elapsed"]]
  }, 0))
  list(seconds = stats::median(times), runs = length(times),
       baseline_mb = baseline, peak_mb = peak, out = out)
}

task_estimate_reference <- function(d, s, args) {
  h <- load_harness()
  if (is.null(h)) return(NULL)
  estimate_reference(h, d, s)
}

task_reference <- function(d, s, args) {
  h <- load_harness()
  if (is.null(h)) return(NULL)
  reference <- reference_path(h)
  times <- numeric()
  for (i in seq_len(args$runs)) {
    times[i] <- system.time(out <- reference$fun(
      d$x, d$y, s$width, d$weights, TRUE, s$min_obs, TRUE, FALSE, s$online
    ))[["elapsed"]]
  }
  list(seconds = stats::median(times), out = out, label = reference$label)
}

# One window first, then as many of the newest windows as fit in the
# budget, at most max_windows; runs shorter than a second are repeated and
# the median kept.
task_windows <- function(d, s, args) {
  method <- switch(args$method, naive = naive_shap, relaimpo = relaimpo_shap)
  if (args$method == "relaimpo" && !peer_available("relaimpo")) return(NULL)
  timed <- function(m) {
    at <- (s$n - m + 1):s$n
    seconds <- system.time(got <- method(d, s, at))[["elapsed"]]
    list(got = got, seconds = seconds, at = at)
  }
  run <- timed(1)
  m <- min(args$max_windows, floor(args$budget / max(run$seconds, 1e-3)))
  if (m > 1) run <- timed(m)
  repeats <- min(4, ceiling(1 / max(run$seconds, 1e-3)) - 1)
  if (repeats > 0) {
    run$seconds <- stats::median(c(run$seconds, vapply(seq_len(repeats), function(i) {
      timed(length(run$at))$seconds
    }, 0)))
  }
  run
}

task_small_calls <- function(d, s, args) {
  set.seed(3)
  x <- matrix(stats::rnorm(300), 100, 3)
  y <- drop(x %*% c(1, 0.5, -0.5)) + stats::rnorm(100)
  out <- NULL
  for (b in seq_len(args$n_calls %/% args$block)) {
    seconds <- system.time(
      for (i in seq_len(args$block)) glide_shap(x, y, 20)
    )[["elapsed"]]
    invisible(gc())
    out <- rbind(out, data.frame(calls = b * args$block,
                                 us_per_call = 1e6 * seconds / args$block,
                                 rss_mb = status_mb("VmRSS")))
  }
  out
}

# The fixed cost of one small call: 2,000 calls on the first 100 rows of
# EuStockMarkets' log returns (p = 3, width 20) on one thread, through the
# matrix interface or the formula one (args$interface), in the package this
# process loaded, which may be an older build (bench.R puts its library
# first). Seconds of each of args$runs runs, after a few calls that load
# what the first call loads, and the peak resident memory above the process
# before the calls.
task_call_overhead <- function(d, s, args) {
  Sys.setenv(RCPP_PARALLEL_NUM_THREADS = "1")
  r <- diff(log(datasets::EuStockMarkets))[1:100, ]
  x <- r[, c("SMI", "CAC", "FTSE")]
  y <- r[, "DAX"]
  call <- switch(args$interface,
                 matrix = function() glide_shap(x, y, width = 20),
                 formula = function() glide_shap(DAX ~ SMI + CAC + FTSE,
                                                 data = r, width = 20))
  for (i in 1:20) call()
  baseline <- memory_baseline()
  seconds <- vapply(seq_len(args$runs), function(run) {
    system.time(for (i in seq_len(args$n_calls)) call())[["elapsed"]]
  }, 0)
  list(seconds = seconds, baseline_mb = baseline,
       peak_mb = status_mb("VmHWM"), out = call(),
       version = as.character(utils::packageVersion("tidewise")),
       path = find.package("tidewise"))
}

# The sampled split against the exact one on one scenario's data (every
# window): at the default tolerance, the coverage of estimate +- 1.96
# standard errors and the mean absolute error; and at a fixed number of
# orders per window, the mean squared error of the antithetic pairs and of
# pairs of independent orders. Error variance falls as 1 / orders, so the
# ratio of the two is how many times more orders the independent design
# needs for the same error. `orders` a multiple of 2P, so that the balanced
# design draws whole units.
task_sampling_design <- function(d, s, args) {
  exact <- glide_shap(d$x, d$y, s$width, d$weights, min_obs = s$min_obs)
  fitted <- !is.na(exact[, 1])
  set.seed(20261217)
  sampled <- glide_shap(d$x, d$y, s$width, d$weights, min_obs = s$min_obs,
                        method = "sample")
  error <- abs(unclass(sampled) - exact)[fitted, ]
  se <- attr(sampled, "std.error")[fitted, ]
  fixed_orders <- function(antithetic) {
    set.seed(20261218)
    seed <- as.numeric(sample.int(2147483647L, 2))
    out <- .Call(tidewise:::`_tidewise_glide_players`, d$x, d$y, s$width,
                 d$weights, TRUE, s$min_obs, TRUE, FALSE, TRUE,
                 seq_len(ncol(d$x)), "sample", NULL, NULL,
                 c(1e-12, args$orders, seed, if (antithetic) 1 else 0), NULL,
                 FALSE)
    mean((out$values[fitted, ] - exact[fitted, ])^2)
  }
  mse_antithetic <- fixed_orders(TRUE)
  mse_independent <- fixed_orders(FALSE)
  data.frame(windows = sum(fitted), coverage = mean(error <= 1.96 * se),
             mean_error = mean(error), orders = args$orders,
             rmse_antithetic = sqrt(mse_antithetic),
             rmse_independent = sqrt(mse_independent),
             fewer = mse_independent / mse_antithetic)
}

# glide_shap_boot() on the scenario: seconds and peak memory of one call.
task_boot <- function(d, s, args) {
  baseline <- memory_baseline()
  set.seed(20261217)
  times <- system.time(out <- glide_shap_boot(
    d$x, d$y, s$width, d$weights, min_obs = s$min_obs, online = s$online,
    replicates = args$replicates))
  list(seconds = times[["elapsed"]],
       cpu_seconds = times[["user.self"]] + times[["sys.self"]],
       baseline_mb = baseline, peak_mb = status_mb("VmHWM"),
       windows = sum(!is.na(out$estimate[, 1])))
}

# relaimpo's boot.relimp (LMG, args$replicates replicates) on the newest
# windows, as many as fit in the budget (at most args$max_windows): seconds
# per window.
# relaimpo's measures on the newest windows, one first, then as many as its
# time says fit in the budget (at most args$max_windows): seconds per
# window, and the values, to be compared with glide_importance()'s.
task_relaimpo_measures <- function(d, s, args) {
  if (!peer_available("relaimpo")) return(NULL)
  first <- system.time(relaimpo_measures(d, s, s$n))[["elapsed"]]
  m <- max(1, min(args$max_windows, floor(args$budget / max(first, 1e-3))))
  at <- s$n - seq_len(m) + 1
  seconds <- system.time(values <- relaimpo_measures(d, s, at))[["elapsed"]]
  list(seconds_per_window = seconds / m, at = at, values = values)
}

task_relaimpo_boot <- function(d, s, args) {
  if (!peer_available("relaimpo")) return(NULL)
  one_window <- function(i) {
    rows <- (i - s$width + 1):i
    data <- data.frame(y = d$y[rows], d$x[rows, , drop = FALSE])
    relaimpo::boot.relimp(data, b = args$replicates, type = "lmg",
                          rank = FALSE, diff = FALSE, rela = FALSE)
  }
  start <- proc.time()[["elapsed"]]
  done <- 0
  while (done < args$max_windows &&
         (done == 0 || proc.time()[["elapsed"]] - start < args$budget)) {
    one_window(s$n - done)
    done <- done + 1
  }
  list(seconds_per_window = (proc.time()[["elapsed"]] - start) / done,
       windows = done)
}

# The scenario through glide_shap_future() with s$blocks blocks on
# s$workers multisession workers of one thread each: seconds (median of up
# to 3 runs), the peak resident memory of this process and the rows the
# blocks repeat as warm-up. The workers are started, and load tidewise, in a
# first call on a few rows, outside the timing.
task_future <- function(d, s, args) {
  Sys.setenv(RCPP_PARALLEL_NUM_THREADS = 1)
  old_plan <- future::plan(future::multisession, workers = s$workers)
  on.exit(future::plan(old_plan), add = TRUE)
  rows <- seq_len(min(s$n, 2 * s$width))
  glide_shap_future(d$x[rows, ], d$y[rows], s$width, d$weights,
                    min_obs = s$min_obs, blocks = s$workers)
  baseline <- memory_baseline()
  call <- function() {
    glide_shap_future(d$x, d$y, s$width, d$weights, min_obs = s$min_obs,
                      online = s$online, blocks = s$blocks)
  }
  first <- system.time(out <- call())[["elapsed"]]
  peak <- status_mb("VmHWM")
  extra <- if (first < 5) 2 else 0
  times <- c(first, vapply(seq_len(extra), function(i) {
    system.time(call())[["elapsed"]]
  }, 0))
  layout <- tidewise:::block_layout(s$n, 1L, s$width, s$blocks)
  list(seconds = stats::median(times), baseline_mb = baseline, peak_mb = peak,
       out = out, warm_up_rows = sum(layout$from_row - layout$first_row))
}

# One call on a long series: seconds and peak memory, with the sizes of
# the data and of the result (not returned: it is as large as the data).
task_long <- function(d, s, args) {
  baseline <- memory_baseline()
  seconds <- system.time(out <- fast_path(d, s))[["elapsed"]]
  peak <- status_mb("VmHWM")
  size_mb <- function(v) as.numeric(utils::object.size(v)) / 2^20
  list(seconds = seconds, baseline_mb = baseline, peak_mb = peak,
       data_mb = size_mb(d$x) + size_mb(d$y), result_mb = size_mb(out))
}

# ------------------------------------------------------ rolling regression

# The weights of a glide_lm() scenario: equal, or arbitrary ones that no
# running sum can follow.
lm_weights <- function(s) {
  if (!isTRUE(s$arbitrary)) return(rep(1, s$width))
  set.seed(20261217)
  stats::runif(s$width, 0.5, 1.5)
}

# glide_lm() on the scenario: the median seconds of reps calls after one
# unmeasured call, and the peak resident memory above the size before them.
task_lm <- function(d, s, args) {
  if (!is.null(s$threads)) RcppParallel::setThreadOptions(numThreads = s$threads)
  w <- lm_weights(s)
  glide_lm(d$x, d$y, s$width, w)
  baseline <- memory_baseline()
  times <- replicate(args$reps,
                     system.time(glide_lm(d$x, d$y, s$width, w))[["elapsed"]])
  list(seconds = stats::median(times),
       peak_mb = status_mb("VmHWM") - baseline)
}

# glide_lm() and glide_shap() on the same data, on one thread and on two,
# taking turns call by call in one process, so that the ratios between them
# see the same load: the least CPU seconds (all threads) and the least
# elapsed seconds of each over args$rounds rounds, after one unmeasured call
# of each. args$shap_rounds (default args$rounds) limits glide_shap()'s
# rounds where it takes far longer, and then leaves out its unmeasured call.
# Each measurement is args$calls calls in a row, divided by their number.
task_lm_side_by_side <- function(d, s, args) {
  w <- lm_weights(s)
  calls <- list(lm = function() glide_lm(d$x, d$y, s$width, w),
                shap = function() glide_shap(d$x, d$y, s$width, w))
  shap_rounds <- if (is.null(args$shap_rounds)) args$rounds else args$shap_rounds
  old <- Sys.getenv("RCPP_PARALLEL_NUM_THREADS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("RCPP_PARALLEL_NUM_THREADS") else
    Sys.setenv(RCPP_PARALLEL_NUM_THREADS = old), add = TRUE)
  cells <- expand.grid(threads = 1:2, fun = names(calls),
                       stringsAsFactors = FALSE)
  cells$cpu <- Inf
  cells$wall <- Inf
  for (round in 0:args$rounds) {
    for (k in seq_len(nrow(cells))) {
      # glide_shap() goes unmeasured first only where it is measured again
      if (cells$fun[k] == "shap" &&
          (round > shap_rounds || round == 0 && shap_rounds < args$rounds)) next
      Sys.setenv(RCPP_PARALLEL_NUM_THREADS = cells$threads[k])
      gc(FALSE)
      # calls of a few hundredths of a second are timed args$calls at a time
      t <- system.time(for (i in seq_len(args$calls)) calls[[cells$fun[k]]]()) /
        args$calls
      if (round == 0) next
      cells$cpu[k] <- min(cells$cpu[k], t[["user.self"]] + t[["sys.self"]])
      cells$wall[k] <- min(cells$wall[k], t[["elapsed"]])
    }
  }
  list(cells = cells, version = as.character(utils::packageVersion("tidewise")))
}

# rollRegres's roll_regres.fit() on the same data, one call per response,
# and the largest difference of its coefficients from glide_lm()'s (Inf
# where the NA windows differ); NULL without rollRegres.
task_lm_peer <- function(d, s, args) {
  if (!peer_load("rollRegres", peer_lib_dir())) return(NULL)
  fit <- getExportedValue("rollRegres", "roll_regres.fit")
  X <- cbind(1, d$x)
  y <- as.matrix(d$y)
  peer <- function() {
    lapply(seq_len(ncol(y)), function(k) {
      fit(X, y[, k], s$width, do_compute = c("sigmas", "r.squareds"))
    })
  }
  out <- peer()
  times <- replicate(args$reps, system.time(peer())[["elapsed"]])
  ours <- glide_lm(d$x, d$y, s$width)
  if (ncol(y) == 1) ours <- list(ours)
  difference <- max(vapply(seq_len(ncol(y)), function(k) {
    a <- unname(ours[[k]]$coefficients)
    b <- unname(out[[k]]$coefs)
    if (!identical(is.na(a), is.na(b))) return(Inf)
    max(abs(a - b), na.rm = TRUE)
  }, 0))
  list(seconds = stats::median(times), difference = difference)
}

# A loop of lm.wfit() over args$windows windows spread over the series,
# scaled to all of them.
task_lm_loop <- function(d, s, args) {
  w <- lm_weights(s)
  y <- as.matrix(d$y)
  ends <- round(seq(s$width, s$n, length.out = args$windows))
  seconds <- system.time(for (i in ends) {
    rows <- (i - s$width + 1):i
    X <- cbind(1, d$x[rows, , drop = FALSE])
    for (k in seq_len(ncol(y))) {
      fit <- stats::lm.wfit(X, y[rows, k], w)
      df <- s$width - ncol(X)
      sigma2 <- sum(w * fit$residuals^2) / df
      chol2inv(qr.R(fit$qr)) * sigma2
    }
  })[["elapsed"]]
  list(seconds = seconds * (s$n - s$width + 1) / args$windows)
}

# The entry point of every child process.
run_task <- function(task, s, args) {
  suppressPackageStartupMessages(library(tidewise))
  load_test_helpers()
  d <- if (is.null(s)) NULL else make_data(s)
  switch(task,
         fast = task_fast(d, s, args),
         estimate_reference = task_estimate_reference(d, s, args),
         reference = task_reference(d, s, args),
         windows = task_windows(d, s, args),
         small_calls = task_small_calls(d, s, args),
         call_overhead = task_call_overhead(d, s, args),
         sampling_design = task_sampling_design(d, s, args),
         relaimpo_measures = task_relaimpo_measures(d, s, args),
         boot = task_boot(d, s, args),
         relaimpo_boot = task_relaimpo_boot(d, s, args),
         future = task_future(d, s, args),
         long = task_long(d, s, args),
         lm = task_lm(d, s, args),
         lm_peer = task_lm_peer(d, s, args),
         lm_loop = task_lm_loop(d, s, args),
         lm_side_by_side = task_lm_side_by_side(d, s, args),
         cov = task_cov(d, s, args))
}

# ------------------------------------------------------- covariance input

# cov_importance() on the covariance matrices of every full window of the
# scenario's data (their equal weights, the ML scaling glide_shap()'s
# cross-products have up to a factor): seconds and peak memory above the
# matrices, beside glide_shap() on the data, and the largest difference
# between the two splits.
task_cov <- function(d, s, args) {
  ends <- seq(s$width, s$n)
  k <- s$p + 1
  data <- cbind(y = d$y, d$x)
  matrices <- array(0, c(k, k, length(ends)),
                    dimnames = list(colnames(data), colnames(data), NULL))
  for (t in seq_along(ends)) {
    matrices[, , t] <- stats::cov(data[(ends[t] - s$width + 1):ends[t], ])
  }
  baseline <- memory_baseline()
  seconds <- system.time(out <- cov_importance(matrices, "y"))[["elapsed"]]
  peak <- status_mb("VmHWM")
  shap_seconds <- system.time(
    windows <- glide_shap(d$x, d$y, s$width))[["elapsed"]]
  list(seconds = seconds, baseline_mb = baseline, peak_mb = peak,
       matrices_mb = as.numeric(utils::object.size(matrices)) / 2^20,
       shap_seconds = shap_seconds,
       difference = max(abs(unclass(out) - unclass(windows)[ends, ])))
}
