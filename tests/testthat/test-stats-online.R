# Running-sum window statistics equal the per-window ones, and weights that rule running sums out fall back to per-window statistics with one warning.

online_warning <- "'online' is only supported for equal or exponential decay 'weights'"

# Regressors and response joined as the engine joins them: n x 4, the response
# last, with NA and NaN cells and, when na_run is given, rows where the second
# regressor is missing throughout.
stats_fixture <- function(n, seed, na_run = NULL) {
  data <- lm_fixture(n, 3, seed = seed, n_na = 2)
  xy <- cbind(data$x, data$y)
  if (!is.null(na_run)) xy[na_run, 2] <- NA_real_
  xy
}

# The window statistics, with the cross-product cube laid out one window per
# row (n_rows x n_cols^2), so that differences are reported by window.
window_stats <- function(xy, width, weights, intercept, min_obs, mark_na,
                         online) {
  st <- harness()$h_window_stats(xy, width, weights, intercept, min_obs,
                                 mark_na, online)
  st$cross_prod <- t(matrix(st$cross_prod, nrow = ncol(xy)^2))
  st
}

stats_cases <- expand.grid(
  weights = c("equal", "exponential"),
  intercept = c(TRUE, FALSE),
  layout = c("width below rows", "width 1", "width equal to rows",
             "width beyond rows", "more weights than width"),
  stringsAsFactors = FALSE
)

stats_layouts <- list(
  "width below rows" = list(width = 8, n_weights = 8),
  "width 1" = list(width = 1, n_weights = 1),
  "width equal to rows" = list(width = 60, n_weights = 60),
  "width beyond rows" = list(width = 75, n_weights = 75),
  "more weights than width" = list(width = 8, n_weights = 13)
)

stats_weights <- function(kind, n_weights) {
  if (kind == "equal") rep(1.5, n_weights) else 0.9^((n_weights - 1):0)
}

test_that("online window statistics equal the per-window ones", {
  # A run of nine incomplete rows (longer than the window of 8) empties some
  # windows completely; the running sums must recover after it.
  xy <- stats_fixture(60, seed = 3, na_run = 30:38)
  for (k in seq_len(nrow(stats_cases))) {
    case <- stats_cases[k, ]
    layout <- stats_layouts[[case$layout]]
    info <- paste(case$layout, case$weights, "intercept", case$intercept)
    w <- stats_weights(case$weights, layout$n_weights)
    min_obs <- min(layout$width, 2)
    online <- window_stats(xy, layout$width, w, case$intercept, min_obs,
                           FALSE, TRUE)
    offline <- window_stats(xy, layout$width, w, case$intercept, min_obs,
                            FALSE, FALSE)
    expect_identical(online$n_obs, offline$n_obs, info = info)
    expect_equal(online$sum_w, offline$sum_w, tolerance = 1e-9, info = info)
    # Where a window has no complete row the means are undefined: per window
    # they are 0/0, the running means keep their last values.
    has_rows <- offline$n_obs > 0
    expect_equal(online$mean_xy[has_rows, ], offline$mean_xy[has_rows, ],
                 tolerance = 1e-9, info = info)
    expect_identical(is.na(online$cross_prod), is.na(offline$cross_prod),
                     info = info)
    expect_equal(online$cross_prod, offline$cross_prod, tolerance = 1e-9,
                 info = info)
  }
})

test_that("online and per-window statistics hold the window sums from their definitions", {
  # Guards the comparison above against two workers sharing one mistake.
  xy <- stats_fixture(30, seed = 8)
  complete <- rowSums(is.na(xy)) == 0
  w <- 0.9^(6:0)
  for (online in c(TRUE, FALSE)) {
    for (intercept in c(TRUE, FALSE)) {
      info <- paste("online", online, "intercept", intercept)
      st <- window_stats(xy, 7, w, intercept, 3, FALSE, online)
      for (i in c(2, 5, 7, 19, 30)) {
        rows <- max(1, i - 6):i
        wi <- w[length(w) - (i - rows)][complete[rows]]
        d <- xy[rows[complete[rows]], , drop = FALSE]
        expect_identical(st$n_obs[i], as.double(nrow(d)), info = info)
        expect_equal(st$sum_w[i], sum(wi), tolerance = 1e-12, info = info)
        centre <- if (intercept) colSums(wi * d) / sum(wi) else rep(0, 4)
        cp <- crossprod(sweep(d, 2, centre), wi * sweep(d, 2, centre))
        if (nrow(d) < 3) cp[] <- NA_real_
        expect_equal(st$cross_prod[i, ], as.vector(cp), tolerance = 1e-10,
                     info = paste(info, "row", i))
        expect_equal(st$mean_xy[i, ], unname(centre), tolerance = 1e-12,
                     info = paste(info, "row", i))
      }
    }
  }
})

test_that("online and per-window statistics mark the same missing cells", {
  # With mark_na the cross-products of a row missing a value carry that value,
  # NA or NaN alike, whichever worker computes them.
  xy <- stats_fixture(40, seed = 5)
  for (intercept in c(TRUE, FALSE)) {
    for (width in c(1, 6)) {
      info <- paste("intercept", intercept, "width", width)
      w <- rep(1, width)
      online <- window_stats(xy, width, w, intercept, 1, TRUE, TRUE)
      offline <- window_stats(xy, width, w, intercept, 1, TRUE, FALSE)
      expect_identical(is.na(online$cross_prod), is.na(offline$cross_prod),
                       info = info)
      expect_identical(is.nan(online$cross_prod), is.nan(offline$cross_prod),
                       info = info)
      expect_equal(online$cross_prod, offline$cross_prod, tolerance = 1e-9,
                   info = info)
      marked <- which(rowSums(is.na(xy)) > 0)
      expect_true(all(apply(online$cross_prod[marked, , drop = FALSE], 1, anyNA)),
                  info = info)
    }
  }
})

test_that("weights that rule out running sums warn once and fit per window", {
  data <- lm_fixture(50, 3, seed = 31, n_na = 2)
  set.seed(4)
  fallback_weights <- list(
    "arbitrary" = runif(9, 0.2, 1.5),
    "growing toward the past" = 1.1^((9 - 1):0),
    "a zero among them" = c(1, 1, 1, 0, 1, 1, 1, 1, 1)
  )
  h <- harness()
  for (kind in names(fallback_weights)) {
    w <- fallback_weights[[kind]]
    for (x in list(data$x, data$x[, 2])) {
      for (intercept in c(TRUE, FALSE)) {
        info <- paste(kind, if (is.matrix(x)) "matrix" else "vector",
                      "intercept", intercept)
        warnings <- character()
        online <- withCallingHandlers(
          h$h_glide_lm_z(x, data$y, 9, w, intercept, 6, TRUE, FALSE, TRUE),
          warning = function(w) {
            warnings <<- c(warnings, conditionMessage(w))
            invokeRestart("muffleWarning")
          }
        )
        expect_identical(warnings, online_warning, info = info)
        expect_no_warning(
          offline <- h$h_glide_lm_z(x, data$y, 9, w, intercept, 6, TRUE,
                                    FALSE, FALSE)
        )
        expect_identical(online, offline, info = info)
      }
    }
  }
})

test_that("weights growing toward the past run online when one window covers all rows", {
  data <- lm_fixture(20, 3, seed = 37)
  w <- 1.1^(24:0)
  h <- harness()
  for (intercept in c(TRUE, FALSE)) {
    expect_no_warning(
      online <- h$h_glide_lm_z(data$x, data$y, 25, w, intercept, 5, TRUE,
                               FALSE, TRUE)
    )
    ref <- oracle_window_lm(data$x, data$y, 25, w, intercept = intercept,
                            min_obs = 5)
    expect_matches_oracle(online, ref, info = paste("intercept", intercept))
  }
})

test_that("a refresh in a window without complete rows keeps the last means", {
  # with decaying weights the sum of the weights keeps a rounding residue once
  # the last complete row has left, and is formed afresh while the window
  # holds no complete row
  xy <- stats_fixture(60, seed = 5)
  xy[7, ] <- c(1e20, 1, 2, 3)
  xy[8, ] <- c(0.5, 1.5, 2.5, 3.5)
  xy[9:60, 2] <- NA_real_
  width <- 6
  for (intercept in c(TRUE, FALSE)) {
    st <- window_stats(xy, width, 0.9^((width - 1):0), intercept, 1, FALSE,
                       TRUE)
    empty <- 14:60
    expect_identical(st$n_obs[empty], rep(0, length(empty)))
    # window 13 holds row 8 alone
    last_complete <- if (intercept) xy[8, ] else rep(0, ncol(xy))
    expect_equal(st$mean_xy[13, ], last_complete, tolerance = 1e-12)
    for (i in empty) {
      expect_identical(st$mean_xy[i, ], st$mean_xy[13, ],
                       label = sprintf("intercept %s, window %d", intercept, i))
    }
  }
})
