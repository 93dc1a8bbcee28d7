# Windows walked four at a time in the processor's vector lanes give every
# result identical, to the bit, to the scalar walk that TIDEWISE_SIMD=scalar
# forces: the split, controls, Owen values, dominance, players of several
# columns, the bootstrap, covariance input and the rolling regression's fits,
# with NA, dependent and near-singular windows, on 1 and 2 threads.

# Columns with a signal each; then a layout that sends some windows off the
# common path: missing values, a column that repeats another, or one that
# nearly does, closer in each stretch of rows, so that some windows are
# clearly solvable, some judged coalition by coalition near the limit, and
# some past it.
lane_fixture <- function(p, layout, n = 45, seed = 900 + p) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  colnames(x) <- paste0("x", seq_len(p))
  y <- drop(x %*% (seq_len(p) / p)) + rnorm(n, sd = 0.7)
  switch(layout,
    complete = NULL,
    na_rows = {
      x[c(7, 21, 22), 1] <- NA
      x[30, p] <- NaN
      y[c(12, 40)] <- NA
    },
    repeated = { x[15:30, p] <- x[15:30, 1] },
    near_singular = {
      for (k in 0:3) {
        rows <- (10 * k + 1):(10 * k + 10)
        x[rows, p] <- 3 * x[rows, 1] + 10^-(4 + k) * rnorm(10)
      }
    },
    responses = {
      y <- cbind(a = y, b = rev(y))
      y[c(4, 11), 1] <- NA
    }
  )
  list(x = x, y = y)
}

# Every call in both modes, in the same session: the lanes first, then the
# scalar walk forced, then the lanes again, so that the setting is seen to
# be read afresh by every call.
with_simd <- function(setting, code) {
  old <- Sys.getenv("TIDEWISE_SIMD", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("TIDEWISE_SIMD") else
    Sys.setenv(TIDEWISE_SIMD = old))
  if (is.na(setting)) Sys.unsetenv("TIDEWISE_SIMD") else
    Sys.setenv(TIDEWISE_SIMD = setting)
  code
}

with_threads <- function(threads, code) {
  old <- Sys.getenv("RCPP_PARALLEL_NUM_THREADS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("RCPP_PARALLEL_NUM_THREADS") else
    Sys.setenv(RCPP_PARALLEL_NUM_THREADS = old))
  RcppParallel::setThreadOptions(numThreads = threads)
  code
}

lane_calls <- list(
  split = function(fx, w, intercept, singular) {
    glide_shap(fx$x, fx$y, 12, w, intercept = intercept, min_obs = 10,
               singular = singular)
  },
  controls = function(fx, w, intercept, singular) {
    glide_shap(fx$x, fx$y, 12, w, intercept = intercept, min_obs = 10,
               singular = singular, always = "x2")
  },
  owen = function(fx, w, intercept, singular) {
    p <- ncol(fx$x)
    glide_shap(fx$x, fx$y, 12, w, intercept = intercept, min_obs = 10,
               singular = singular, owen = TRUE,
               groups = list(u = colnames(fx$x)[1:2],
                             v = colnames(fx$x)[3:p]))
  },
  dominance = function(fx, w, intercept, singular) {
    glide_dominance(fx$x, fx$y, 12, w, intercept = intercept, min_obs = 10,
                    singular = singular)
  },
  dominance_controls = function(fx, w, intercept, singular) {
    glide_dominance(fx$x, fx$y, 12, w, intercept = intercept, min_obs = 10,
                    singular = singular, always = "x1")
  },
  groups = function(fx, w, intercept, singular) {
    glide_shap(fx$x, fx$y, 12, w, intercept = intercept, min_obs = 10,
               singular = singular, groups = list(u = c("x1", "x2", "x3")))
  },
  groups_dominance = function(fx, w, intercept, singular) {
    p <- ncol(fx$x)
    glide_dominance(fx$x, fx$y, 12, w, intercept = intercept, min_obs = 10,
                    singular = singular, groups = list(u = c("x1", "x2")),
                    always = if (p >= 6) colnames(fx$x)[p])
  },
  boot = function(fx, w, intercept, singular) {
    set.seed(3)
    glide_shap_boot(fx$x, fx$y, 12, w, intercept = intercept, min_obs = 10,
                    singular = singular, replicates = 12, block = 3)
  },
  lm = function(fx, w, intercept, singular) {
    glide_lm(fx$x, fx$y, 12, w, intercept = intercept, min_obs = 10,
             singular = singular)
  },
  lm_weighted = function(fx, w, intercept, singular) {
    set.seed(5)
    glide_lm(fx$x, fx$y, 12, runif(12), intercept = intercept,
             singular = singular, row_weights = runif(nrow(fx$x), 0.5, 2))
  },
  covariance = function(fx, w, intercept, singular) {
    xy <- cbind(fx$x, y = if (is.matrix(fx$y)) fx$y[, 1] else fx$y)
    rows <- split(seq_len(nrow(xy)), rep(1:5, each = 9))
    S <- simplify2array(lapply(rows, function(r) {
      stats::cov.wt(xy[r, ][stats::complete.cases(xy[r, ]), ])$cov
    }))
    cov_importance(S, "y", singular = singular)
  }
)

lane_cases <- expand.grid(
  call = names(lane_calls),
  layout = c("complete", "na_rows", "repeated", "near_singular", "responses"),
  stringsAsFactors = FALSE
)
# players from 4 (the fewest the lanes take) to 7, weights and intercept
# varied along the table
lane_cases$p <- rep(4:7, length.out = nrow(lane_cases))
lane_cases$weights <- rep(c("equal", "exponential", "exponential"),
                          length.out = nrow(lane_cases))
lane_cases$intercept <- rep(c(TRUE, TRUE, FALSE), length.out = nrow(lane_cases))
lane_cases$singular <- rep(c("drop", "drop", "na"),
                           length.out = nrow(lane_cases))

test_that("the lanes give the scalar walk's results, to the bit", {
  for (r in seq_len(nrow(lane_cases))) {
    cs <- lane_cases[r, ]
    label <- paste(names(cs), cs, sep = "=", collapse = ", ")
    fx <- lane_fixture(cs$p, cs$layout)
    w <- if (cs$weights == "equal") rep(1, 12) else 0.9^(11:0)
    call <- function() {
      suppressWarnings(lane_calls[[cs$call]](fx, w, cs$intercept, cs$singular))
    }
    for (threads in 1:2) {
      with_threads(threads, {
        lanes <- with_simd(NA, call())
        scalar <- with_simd("scalar", call())
        again <- with_simd(NA, call())
      })
      what <- paste(label, "threads", threads)
      # identical() itself: a difference in the last bit is the fault this
      # looks for, and it should name every case it is found in
      expect_true(identical(lanes, scalar), label = what)
      expect_true(identical(again, lanes), label = what)
    }
  }
})

test_that("the fixtures leave fitted, NA and near-limit windows among the lanes", {
  near <- lane_fixture(5, "near_singular")
  got <- suppressWarnings(glide_shap(near$x, near$y, 12, min_obs = 10,
                                     singular = "na"))
  # windows over the stretches 1e-4 to 1e-6 apart are fitted (the closer
  # ones judged coalition by coalition), those that hold the stretch 1e-7
  # apart alone are past the limit
  expect_false(anyNA(got[10:31, ]))
  expect_true(all(is.na(got[32:40, ])))
  na <- lane_fixture(6, "na_rows")
  got <- suppressWarnings(glide_shap(na$x, na$y, 12, min_obs = 10))
  expect_true(all(is.na(got[c(22, 23, 30:32), ])))
  expect_false(anyNA(got[c(11:21, 24:29, 33:45), ]))
})

test_that("TIDEWISE_SIMD=scalar turns the lanes off, and only it does", {
  h <- harness()
  expect_false(with_simd("scalar", h$h_simd_lanes_wanted()))
  cpu <- "/proc/cpuinfo"
  skip_if_not(file.exists(cpu) && R.version$arch == "x86_64",
              "the processor's features are read from /proc/cpuinfo")
  has_avx2 <- any(grepl("\\bavx2\\b", readLines(cpu, warn = FALSE)))
  expect_identical(with_simd(NA, h$h_simd_lanes_wanted()), has_avx2)
  expect_identical(with_simd("", h$h_simd_lanes_wanted()), has_avx2)
  expect_identical(with_simd("avx2", h$h_simd_lanes_wanted()), has_avx2)
})
