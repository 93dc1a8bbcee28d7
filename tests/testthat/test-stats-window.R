# The window statistics (n_obs, sum_w, mean_xy, cross_prod) hold the exact per-window numbers: weight positions, short and empty windows, min_obs, mark_na markers and symmetry, for both workers.

# Window statistics as plain R objects: n_obs and sum_w vectors, mean_xy an
# n_rows x n_cols matrix, cross_prod an n_cols x n_cols x n_rows array.
window_stats <- function(xy, width, weights, intercept = TRUE, min_obs = 1,
                         mark_na = FALSE, online = FALSE) {
  st <- harness()$h_window_stats(xy, width, weights, intercept, min_obs,
                                 mark_na, online)
  st$n_obs <- as.vector(st$n_obs)
  st$sum_w <- as.vector(st$sum_w)
  st
}

is_r_na <- function(v) is.na(v) & !is.nan(v)

# The eight bytes of every element, to compare missing values bit for bit.
bits <- function(v) lapply(as.vector(v), writeBin, raw())

test_that("width 1: every window is its own row with the last weight", {
  xy <- cbind(c(1, -2, 3), c(4, 5, -1))
  for (online in c(FALSE, TRUE)) {
    centred <- window_stats(xy, 1, c(7, 2), intercept = TRUE, online = online)
    expect_identical(centred$n_obs, c(1, 1, 1), info = online)
    expect_identical(centred$sum_w, c(2, 2, 2), info = online)
    expect_identical(centred$mean_xy, xy, info = online)
    expect_identical(centred$cross_prod, array(0, c(2, 2, 3)), info = online)

    plain <- window_stats(xy, 1, c(7, 2), intercept = FALSE, online = online)
    expect_identical(plain$mean_xy, matrix(0, 3, 2), info = online)
    for (i in 1:3) {
      expect_identical(plain$cross_prod[, , i], 2 * outer(xy[i, ], xy[i, ]),
                       info = paste(online, i))
    }
  }
})

# x = (1, 2, 3, 1), y = (1, 0, 2, 3), width 3, weights (1, 2, 4): window i
# weighs row i by 4, row i - 1 by 2 and row i - 2 by 1.
short_xy <- cbind(c(1, 2, 3, 1), c(1, 0, 2, 3))
short_plain <- array(c(4, 4, 4, 4,
                       18, 2, 2, 2,
                       45, 25, 25, 17,
                       26, 24, 24, 44), c(2, 2, 4))
short_centred <- array(c(0, 0, 0, 0,
                         4 / 3, -4 / 3, -4 / 3, 4 / 3,
                         26 / 7, 22 / 7, 22 / 7, 38 / 7,
                         38 / 7, -24 / 7, -24 / 7, 52 / 7), c(2, 2, 4))
short_means <- cbind(c(1, 5 / 3, 17 / 7, 12 / 7), c(1, 1 / 3, 9 / 7, 16 / 7))

test_that("first windows use the last i + 1 weights, and the window slides", {
  plain <- window_stats(short_xy, 3, c(1, 2, 4), intercept = FALSE)
  expect_identical(plain$n_obs, c(1, 2, 3, 3))
  expect_identical(plain$sum_w, c(4, 6, 7, 7))
  expect_identical(plain$cross_prod, short_plain)
  expect_identical(plain$mean_xy, matrix(0, 4, 2))

  centred <- window_stats(short_xy, 3, c(1, 2, 4), intercept = TRUE)
  expect_identical(centred$n_obs, c(1, 2, 3, 3))
  expect_identical(centred$sum_w, c(4, 6, 7, 7))
  expect_equal(centred$mean_xy, short_means, tolerance = 1e-14)
  expect_equal(centred$cross_prod, short_centred, tolerance = 1e-14)

  # values appear as soon as min_obs rows are in the window
  two <- window_stats(short_xy, 3, c(1, 2, 4), intercept = FALSE, min_obs = 2)
  expect_true(all(is_r_na(two$cross_prod[, , 1])))
  expect_identical(two$cross_prod[, , 2:4], short_plain[, , 2:4])
  expect_identical(two$n_obs, plain$n_obs)
  expect_identical(two$sum_w, plain$sum_w)
})

test_that("only the last width (or n_rows) weights are used", {
  cases <- list(
    list(what = "weights longer than width", xy = short_xy, width = 3,
         weights = c(1000, 100, 1, 2, 4)),
    list(what = "width above n_rows", xy = short_xy[1:3, ], width = 10,
         weights = c(1000, 1, 2, 4)),
    list(what = "width above n_rows, exactly n_rows weights", xy = short_xy[1:3, ],
         width = 10, weights = c(1, 2, 4))
  )
  for (case in cases) {
    rows <- seq_len(nrow(case$xy))
    for (intercept in c(FALSE, TRUE)) {
      got <- window_stats(case$xy, case$width, case$weights, intercept = intercept)
      want <- window_stats(case$xy, 3, c(1, 2, 4), intercept = intercept)
      expect_identical(got$n_obs, want$n_obs[rows], info = case$what)
      expect_identical(got$sum_w, want$sum_w[rows], info = case$what)
      expect_identical(got$mean_xy, want$mean_xy[rows, , drop = FALSE], info = case$what)
      expect_identical(got$cross_prod, want$cross_prod[, , rows, drop = FALSE],
                       info = case$what)
    }
  }
})

test_that("a skipped row uses up its weight position and leaves every pair", {
  # weights (1, 2, 3), width 3, the middle row of window 3 incomplete: row 3
  # weighs 3 and row 1 weighs 1, whichever column holds the missing value
  cases <- list(
    list(what = "missing regressor", xy = cbind(c(1, NA, 2), c(3, 5, 1))),
    list(what = "missing response", xy = cbind(c(1, 7, 2), c(3, NA, 1)))
  )
  for (case in cases) {
    plain <- window_stats(case$xy, 3, c(1, 2, 3), intercept = FALSE)
    expect_identical(plain$n_obs, c(1, 1, 2), info = case$what)
    expect_identical(plain$sum_w, c(3, 2, 4), info = case$what)
    expect_identical(plain$cross_prod[, , 2], matrix(c(2, 6, 6, 18), 2), info = case$what)
    expect_identical(plain$cross_prod[, , 3], matrix(c(13, 9, 9, 12), 2), info = case$what)

    centred <- window_stats(case$xy, 3, c(1, 2, 3), intercept = TRUE)
    expect_identical(centred$sum_w, c(3, 2, 4), info = case$what)
    expect_identical(centred$mean_xy[3, ], c(1.75, 1.5), info = case$what)
    expect_identical(centred$cross_prod[, , 3], matrix(c(0.75, -1.5, -1.5, 3), 2),
                     info = case$what)
  }
})

test_that("min_obs above width: every cross-product NA, the window numbers still stored", {
  xy <- cbind(c(1, 2, 4), c(2, 1, 3))
  for (online in c(FALSE, TRUE)) {
    st <- window_stats(xy, 2, c(1, 1), intercept = TRUE, min_obs = 3, online = online)
    expect_true(all(is_r_na(st$cross_prod)), info = online)
    expect_identical(st$n_obs, c(1, 2, 2), info = online)
    expect_identical(st$sum_w, c(1, 2, 2), info = online)
    expect_identical(st$mean_xy, cbind(c(1, 1.5, 3), c(2, 1.5, 2)), info = online)
  }
})

# Windows 1 and 4 (width 2) hold no complete row.
empty_xy <- cbind(c(NA, 1, NA, NA, 2), c(9, 1, 2, 3, 4))

test_that("a window without complete rows: zero count and weight, NA cross-products", {
  centred <- window_stats(empty_xy, 2, c(1, 1), intercept = TRUE)
  expect_identical(centred$n_obs, c(0, 1, 1, 0, 1))
  expect_identical(centred$sum_w, c(0, 1, 1, 0, 1))
  expect_true(all(is.nan(centred$mean_xy[c(1, 4), ])))
  expect_identical(centred$mean_xy[c(2, 3, 5), ], rbind(c(1, 1), c(1, 1), c(2, 4)))
  expect_true(all(is_r_na(centred$cross_prod[, , c(1, 4)])))
  expect_identical(centred$cross_prod[, , c(2, 3, 5)], array(0, c(2, 2, 3)))

  plain <- window_stats(empty_xy, 2, c(1, 1), intercept = FALSE)
  expect_identical(plain$mean_xy, matrix(0, 5, 2))
  expect_true(all(is_r_na(plain$cross_prod[, , c(1, 4)])))
  expect_identical(plain$cross_prod[, , 5], matrix(c(4, 8, 8, 16), 2))
})

test_that("online: a window without complete rows keeps the last means (0 before any)", {
  st <- window_stats(empty_xy, 2, c(1, 1), intercept = TRUE, online = TRUE)
  expect_identical(st$n_obs, c(0, 1, 1, 0, 1))
  expect_equal(st$sum_w, c(0, 1, 1, 0, 1), tolerance = 1e-15)
  expect_identical(st$mean_xy, rbind(c(0, 0), c(1, 1), c(1, 1), c(1, 1), c(2, 4)))
  expect_true(all(is_r_na(st$cross_prod[, , c(1, 4)])))
})

test_that("all weights zero: NaN means and NaN (not NA) cross-products with intercept", {
  xy <- cbind(c(1, 2, 4), c(2, 1, 3))
  for (online in c(FALSE, TRUE)) {
    centred <- window_stats(xy, 2, c(0, 0), intercept = TRUE, online = online)
    expect_identical(centred$n_obs, c(1, 2, 2), info = online)
    expect_identical(centred$sum_w, c(0, 0, 0), info = online)
    expect_true(all(is.nan(centred$mean_xy)), info = online)
    expect_true(all(is.nan(centred$cross_prod)), info = online)

    plain <- window_stats(xy, 2, c(0, 0), intercept = FALSE, online = online)
    expect_identical(plain$cross_prod, array(0, c(2, 2, 3)), info = online)
  }
})

# Three columns (x1, x2, y), width 3, weights (0.25, 0.5, 1), which both
# workers accept; row 4 gets a missing value in one column.
mark_xy <- cbind(c(2, -1, 3, 5, 4, 1), c(1, 4, 1, 5, -9, 2), c(6, 5, 3, 5, 8, 9))
mark_weights <- c(0.25, 0.5, 1)

# A NaN that is not R's NA, to check that markers are copied bit for bit.
odd_nan <- readBin(as.raw(c(0x23, 0x01, 0, 0, 0, 0, 0xf8, 0x7f)), "double")

test_that("mark_na: a missing regressor value marks its row and column of slice i only", {
  for (missing in list(NA_real_, NaN, odd_nan)) {
    xy <- mark_xy
    xy[4, 1] <- missing
    for (online in c(FALSE, TRUE)) {
      info <- paste("online", online, "missing", format(missing))
      plain <- window_stats(xy, 3, mark_weights, online = online)
      marked <- window_stats(xy, 3, mark_weights, mark_na = TRUE, online = online)

      slice <- marked$cross_prod[, , 4]
      expect_identical(bits(slice[1, ]), bits(rep(missing, 3)), info = info)
      expect_identical(bits(slice[, 1]), bits(rep(missing, 3)), info = info)
      expect_identical(slice[2:3, 2:3], plain$cross_prod[2:3, 2:3, 4], info = info)
      expect_false(anyNA(slice[2:3, 2:3]), info = info)
      expect_identical(marked$cross_prod[, , -4], plain$cross_prod[, , -4], info = info)
      expect_identical(marked$n_obs, plain$n_obs, info = info)
      expect_identical(marked$sum_w, plain$sum_w, info = info)
      if (online) {
        # the marked row still carries the running means
        expect_identical(marked$mean_xy, plain$mean_xy, info = info)
      } else {
        # the marked diagonal pair writes no mean
        expect_identical(marked$mean_xy[-4, ], plain$mean_xy[-4, ], info = info)
        expect_identical(marked$mean_xy[4, ], c(0, plain$mean_xy[4, 2:3]), info = info)
      }
    }
  }
  # without mark_na the slice holds estimates from the other rows
  xy <- mark_xy
  xy[4, 1] <- NA
  plain <- window_stats(xy, 3, mark_weights)
  expect_false(anyNA(plain$cross_prod[, , 4]))
  expect_identical(plain$n_obs[4], 2)
})

test_that("mark_na: a missing response marks the last row and column of slice i", {
  for (missing in list(NA_real_, NaN, odd_nan)) {
    xy <- mark_xy
    xy[4, 3] <- missing
    info <- paste("missing", format(missing))

    plain <- window_stats(xy, 3, mark_weights)
    marked <- window_stats(xy, 3, mark_weights, mark_na = TRUE)
    slice <- marked$cross_prod[, , 4]
    expect_identical(bits(slice[3, ]), bits(rep(missing, 3)), info = info)
    expect_identical(bits(slice[, 3]), bits(rep(missing, 3)), info = info)
    expect_identical(slice[1:2, 1:2], plain$cross_prod[1:2, 1:2, 4], info = info)
    expect_identical(marked$cross_prod[, , -4], plain$cross_prod[, , -4], info = info)
    # the per-window worker writes no count, weight or response mean for it
    expect_identical(marked$n_obs, replace(plain$n_obs, 4, 0), info = info)
    expect_identical(marked$sum_w, replace(plain$sum_w, 4, 0), info = info)
    expect_identical(marked$mean_xy[4, ], c(plain$mean_xy[4, 1:2], 0), info = info)
    expect_identical(marked$mean_xy[-4, ], plain$mean_xy[-4, ], info = info)

    # the online worker keeps the running values at the marked row
    plain_online <- window_stats(xy, 3, mark_weights, online = TRUE)
    marked_online <- window_stats(xy, 3, mark_weights, mark_na = TRUE, online = TRUE)
    expect_identical(marked_online$n_obs, plain_online$n_obs, info = info)
    expect_identical(marked_online$n_obs[4], 2, info = info)
    expect_identical(marked_online$sum_w, plain_online$sum_w, info = info)
    expect_identical(marked_online$mean_xy, plain_online$mean_xy, info = info)
    expect_identical(bits(marked_online$cross_prod[3, , 4]), bits(rep(missing, 3)),
                     info = info)
    expect_identical(marked_online$cross_prod[1:2, 1:2, ],
                     plain_online$cross_prod[1:2, 1:2, ], info = info)
  }
})

# Reference statistics of window i computed directly in R from the rows.
reference_window <- function(xy, i, width, weights, intercept) {
  k <- 0:min(width - 1, i - 1)
  rows <- i - k
  w <- weights[length(weights) - k]
  keep <- stats::complete.cases(xy[rows, , drop = FALSE])
  rows <- rows[keep]
  w <- w[keep]
  block <- xy[rows, , drop = FALSE]
  means <- if (intercept) colSums(block * w) / sum(w) else rep(0, ncol(xy))
  centred <- sweep(block, 2, means)
  list(n_obs = length(rows), sum_w = sum(w), mean = means,
       cross_prod = crossprod(centred * sqrt(w), centred * sqrt(w)))
}

test_that("four columns: every pair lands in its place, and each slice is exactly symmetric", {
  set.seed(7)
  xy <- matrix(round(rnorm(40) * 10, 3), 10, 4)
  xy[3, 2] <- NA
  xy[7, 4] <- NaN
  cases <- list(
    list(weights = c(0.3, 0.9, 0.5, 1.7), online = FALSE),
    list(weights = rep(1, 4), online = FALSE),
    list(weights = rep(1, 4), online = TRUE),
    list(weights = 0.8^(3:0), online = TRUE)
  )
  for (case in cases) {
    for (intercept in c(TRUE, FALSE)) {
      info <- paste(format(case$weights), collapse = " ")
      info <- paste(info, "online", case$online, "intercept", intercept)
      st <- window_stats(xy, 4, case$weights, intercept = intercept,
                         online = case$online)
      for (i in 1:10) {
        slice <- st$cross_prod[, , i]
        expect_identical(slice, t(slice), info = paste(info, "window", i))
        want <- reference_window(xy, i, 4, case$weights, intercept)
        expect_identical(st$n_obs[i], as.double(want$n_obs), info = paste(info, "window", i))
        expect_equal(st$sum_w[i], want$sum_w, tolerance = 1e-12,
                     info = paste(info, "window", i))
        expect_equal(st$mean_xy[i, ], want$mean, tolerance = 1e-12,
                     info = paste(info, "window", i))
        expect_equal(slice, want$cross_prod, tolerance = 1e-10,
                     info = paste(info, "window", i))
      }
    }
  }
})
