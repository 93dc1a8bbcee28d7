# Each call says once, in exact words, where x and y hold Inf or -Inf and why windows that have enough complete rows are NA, naming the constant columns, and stays quiet where missing rows, min_obs or an Inf explain the NA windows.

why_fixture <- function(n = 30L, seed = 17) {
  set.seed(seed)
  x <- matrix(rnorm(n * 3), n, 3, dimnames = list(NULL, c("SMI", "CAC", "FTSE")))
  y <- drop(x %*% c(1, -0.5, 0.3)) + rnorm(n)
  list(x = x, y = y, ym = cbind(DAX = y, CAC = y + rnorm(n)), n = n)
}


# The windows (of `width` rows) that hold any of `rows`.
windows_holding <- function(rows, width, n) {
  sort(unique(unlist(lapply(rows, function(r) r:min(n, r + width - 1)))))
}

test_that("Inf and -Inf in x or y give one warning naming the columns and rows", {
  fx <- why_fixture()
  put <- function(value, rows, col, what) {
    if (is.null(col)) value[rows] <- what else value[rows, col] <- what
    value
  }
  it <- "; windows holding it are NA"
  cases <- list(
    list(x = put(fx$x, 20, "SMI", Inf),
         msg = paste0("'x' column 'SMI' has non-finite values (Inf) in 1 row (row 20)", it)),
    list(x = put(fx$x, c(5, 9, 12), "CAC", -Inf),
         msg = paste0("'x' column 'CAC' has non-finite values (-Inf) in 3 rows (rows 5, 9 and 12)", it)),
    list(x = put(put(fx$x, 9, "CAC", Inf), c(5, 12), "CAC", -Inf),
         msg = paste0("'x' column 'CAC' has non-finite values (Inf and -Inf) in 3 rows (rows 5, 9 and 12)", it)),
    list(x = put(fx$x, 1:5, "FTSE", Inf),
         msg = paste0("'x' column 'FTSE' has non-finite values (Inf) in 5 rows (rows 1, 2, 3, 4 and 5)", it)),
    list(x = put(fx$x, c(1:5, 11, 21, 30), "FTSE", Inf),
         msg = paste0("'x' column 'FTSE' has non-finite values (Inf) in 8 rows (rows 1, 2, 3, 4, 5 and 3 more)", it)),
    list(x = put(unname(fx$x), 7, 2, -Inf),
         msg = paste0("'x' column 2 has non-finite values (-Inf) in 1 row (row 7)", it)),
    list(x = put(fx$x[, "SMI"], 7, NULL, Inf),
         msg = paste0("'x' has non-finite values (Inf) in 1 row (row 7)", it)),
    list(y = put(fx$y, 30, NULL, -Inf),
         msg = paste0("'y' has non-finite values (-Inf) in 1 row (row 30)", it)),
    list(y = put(fx$ym, 3, "CAC", Inf),
         msg = paste0("'y' column 'CAC' has non-finite values (Inf) in 1 row (row 3)", it)),
    list(x = put(put(fx$x, 20, "SMI", Inf), 2, "FTSE", -Inf), y = put(fx$ym, 3, "CAC", Inf),
         msg = paste("'x' column 'SMI' has non-finite values (Inf) in 1 row (row 20);",
                     "'x' column 'FTSE' has non-finite values (-Inf) in 1 row (row 2);",
                     "'y' column 'CAC' has non-finite values (Inf) in 1 row (row 3);",
                     "windows holding them are NA")),
    # NA and NaN are missing values, skipped without a word
    list(x = put(put(fx$x, 4, "SMI", NA), 9, "CAC", NaN), y = put(fx$y, 11, NULL, NaN),
         msg = character(0))
  )
  for (cs in cases) {
    args <- modifyList(list(x = fx$x, y = fx$y, width = 6, online = FALSE), cs)
    args$msg <- NULL
    got <- warnings_of(do.call(glide_shap, args))
    expect_identical(got$messages, cs$msg, label = cs$msg[1])
  }
})

test_that("windows holding an Inf are NA and the other windows keep their values", {
  fx <- why_fixture()
  x <- fx$x
  x[c(9, 20), "CAC"] <- c(Inf, -Inf)
  got <- suppressWarnings(glide_shap(x, fx$y, 6, online = FALSE))
  holding <- windows_holding(c(9, 20), 6, fx$n)
  expect_true(all(is.na(got[holding, ])))
  expect_identical(got[-holding, ], glide_shap(fx$x, fx$y, 6, online = FALSE)[-holding, ])
})

test_that("glide_shap_future() gives the Inf warning once, whatever the blocks", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  fx <- why_fixture()
  future::plan(future::sequential)
  ym <- cbind(fx$ym, a = fx$y, b = fx$y)
  ym[c(4, 8), "b"] <- Inf
  x <- fx$x
  x[15, "SMI"] <- -Inf
  msg <- paste("'x' column 'SMI' has non-finite values (-Inf) in 1 row (row 15);",
               "'y' column 'b' has non-finite values (Inf) in 2 rows (rows 4 and 8);",
               "windows holding them are NA")
  single <- warnings_of(glide_shap(x, ym, 6, online = FALSE))
  expect_identical(single$messages, msg)
  for (blocks in c(1, 2, 4)) {
    spread <- warnings_of(glide_shap_future(x, ym, 6, online = FALSE, blocks = blocks))
    expect_identical(spread$messages, msg, label = sprintf("%d blocks", blocks))
    expect_identical(spread$value, single$value)
  }
})

test_that("a result NA in every window names non-finite values or a constant column as the cause", {
  fx <- why_fixture(n = 20L)
  prefix <- "the result is NA in every window: "
  everywhere <- function(what) {
    sprintf("in every window the regressors are collinear or the response is constant; %s in every window (see ?glide_shap)",
            what)
  }
  # 0 then 1, with a gap so wide that no window of 5 rows with 4 complete
  # rows holds both
  steps <- replace(rep(c(0, 1), each = 10), 7:14, NA)
  cases <- list(
    # every window of 5 rows holds one of these rows
    list(x = replace(fx$x, cbind(c(3, 8, 13, 18), 1), Inf),
         first = "'x' column 'SMI' has non-finite values (Inf) in 4 rows (rows 3, 8, 13 and 18); windows holding it are NA",
         msg = "every window with enough complete rows holds a non-finite value (Inf or -Inf) in 'x' or 'y'"),
    list(y = replace(fx$y, c(5, 10, 15, 20), -Inf),
         first = "'y' has non-finite values (-Inf) in 4 rows (rows 5, 10, 15 and 20); windows holding it are NA",
         msg = "every window with enough complete rows holds a non-finite value (Inf or -Inf) in 'x' or 'y'"),
    list(x = cbind(fx$x[, 1:2], law = 1), msg = everywhere("'law' is constant")),
    list(x = cbind(fx$x[, 1:2], law = 0), intercept = FALSE, msg = everywhere("'law' is zero")),
    list(x = cbind(fx$x[, 1, drop = FALSE], a = 2, b = -1), msg = everywhere("'a' and 'b' are constant")),
    list(x = cbind(fx$x[, 1:2], law = 1), y = rep(3, 20),
         msg = everywhere("'law' and the response are constant")),
    list(x = cbind(fx$x[, 1:2], law = steps), min_obs = 4, msg = everywhere("'law' is constant"))
  )
  for (cs in cases) {
    args <- modifyList(list(x = fx$x, y = fx$y, width = 5, online = FALSE,
                            singular = "na"), cs)
    args$msg <- args$first <- NULL
    got <- warnings_of(do.call(glide_shap, args))
    expect_identical(got$messages, c(cs$first, paste0(prefix, cs$msg)), label = cs$msg)
  }
})

why_prefix <- function(n_na, n_fit) {
  sprintf(paste("%d of %d windows with enough complete rows are NA because",
                "the regressors are collinear or the response is constant in them"),
          n_na, n_fit)
}

test_that("windows NA for want of a fit are counted once per call, with the constant columns", {
  # law is 0 until 1983: the windows of 36 months ending before then have it constant
  sb <- Seatbelts
  got <- warnings_of(glide_shap(drivers ~ kms + PetrolPrice + law, data = sb,
                                width = 36, singular = "na"))
  expect_identical(got$messages, paste0(why_prefix(134, 157), ": 'law' is constant in 134 of them"))
  expect_identical(sum(is.na(got$value[, "law"])), 35L + 134L)

  fx <- why_fixture(n = 40L)
  law <- rep(c(0, 1, 0), c(15, 10, 15))
  x <- cbind(fx$x[, 1:2], law = law)
  flat_y <- replace(fx$y, 26:33, 3)
  twin <- replace(fx$x[, "FTSE"], 21:40, 2 * fx$x[21:40, "SMI"])
  cases <- list(
    list(x = x, msg = paste0(why_prefix(19, 33), ": 'law' is constant in 19 of them")),
    # without intercept only the zero stretches count, not the stretch of ones
    list(x = x, intercept = FALSE, msg = paste0(why_prefix(16, 33), ": 'law' is zero in 16 of them")),
    list(x = x, y = flat_y,
         msg = paste0(why_prefix(19, 33), ": 'law' is constant in 19 of them and the response in 1")),
    # several responses: a window counts once, whichever response is NA in it
    list(x = x, y = cbind(a = flat_y, b = fx$y),
         msg = paste0(why_prefix(19, 33), ": 'law' is constant in 19 of them and a response in 1")),
    list(x = unname(x), msg = paste0(why_prefix(19, 33), ": 'x' column 3 is constant in 19 of them")),
    list(x = law, intercept = FALSE, msg = paste0(why_prefix(16, 33), ": 'x' is zero in 16 of them")),
    # collinear without a constant column: nothing to name
    list(x = cbind(fx$x[, 1:2], twin = twin), msg = why_prefix(13, 33)),
    list(x = cbind(x[, 1:2], twin = twin, law = law),
         msg = paste0(why_prefix(24, 33), ": 'law' is constant in 19 of them"))
  )
  for (cs in cases) {
    args <- modifyList(list(x = x, y = fx$y, width = 8, online = FALSE,
                            singular = "na"), cs)
    args$msg <- NULL
    got <- warnings_of(do.call(glide_shap, args))
    expect_identical(got$messages, cs$msg, label = cs$msg)
  }
})

# The same counts window by window, the slow way: the windows with enough
# complete rows and no Inf on them (for some response), those of them that are
# NA, and in how many of those each regressor is constant.
why_na_by_loop <- function(x, y, result, width, min_obs) {
  outputs <- if (is.list(result)) result else list(result)
  n <- nrow(x)
  fit <- unexplained <- logical(n)
  constant <- matrix(FALSE, n, ncol(x), dimnames = list(NULL, colnames(x)))
  for (j in seq_len(ncol(y))) {
    for (i in seq_len(n)) {
      rows <- max(1, i - width + 1):i
      rows <- rows[stats::complete.cases(x[rows, , drop = FALSE], y[rows, j])]
      if (length(rows) < max(min_obs, ncol(x) + 1) ||
          !all(is.finite(c(x[rows, ], y[rows, j])))) next
      fit[i] <- TRUE
      if (!is.na(outputs[[j]][i, 1])) next
      unexplained[i] <- TRUE
      for (k in seq_len(ncol(x))) {
        constant[i, k] <- constant[i, k] || length(unique(x[rows, k])) == 1
      }
    }
  }
  list(n_fit = sum(fit), n_na = sum(unexplained), constant = colSums(constant))
}

test_that("the counts agree with a window-by-window count on data with holes, Inf and dummies", {
  set.seed(23)
  n <- 90
  x <- cbind(u = rnorm(n), spring = rep(rep(c(0, 1), c(20, 10)), 3),
             crisis = rep(c(0, 1, 0), c(40, 15, 35)))
  x[c(12, 13, 50, 71), "u"] <- NA
  x[60, "u"] <- Inf
  y <- cbind(a = rnorm(n), b = rnorm(n))
  y[c(5, 33:36), "b"] <- NA
  got <- warnings_of(glide_shap(x, y, 16, min_obs = 10, online = FALSE,
                                singular = "na"))
  want <- why_na_by_loop(x, y, got$value, 16, 10)
  named <- want$constant[want$constant > 0]
  expect_length(named, 2)
  items <- sprintf("'%s' in %d", names(named), named)
  items[1] <- sprintf("'%s' is constant in %d of them", names(named)[1], named[1])
  expect_identical(got$messages, c(
    "'x' column 'u' has non-finite values (Inf) in 1 row (row 60); windows holding it are NA",
    paste0(why_prefix(want$n_na, want$n_fit), ": ", paste(items, collapse = " and "))
  ))
})

test_that("no warning where missing rows, min_obs, an Inf, mark_na or zero weights explain the NA windows", {
  fx <- why_fixture(n = 40L)
  holes <- fx$x
  holes[c(10, 20, 30), "SMI"] <- NA
  inf_x <- replace(fx$x, cbind(15, 2), Inf)
  law <- cbind(fx$x[, 1:2], law = rep(c(0, 1, 0), c(15, 10, 15)))
  cases <- list(
    list(expr = quote(glide_shap(fx$x, fx$y, 8))),
    list(expr = quote(glide_shap(fx$x, fx$ym, 8, min_obs = 4))),
    list(expr = quote(glide_shap(holes, fx$y, 8))),
    list(expr = quote(glide_shap(holes, fx$y, 8, mark_na = TRUE, min_obs = 5))),
    list(expr = quote(glide_shap(inf_x, fx$y, 8, online = FALSE)),
         msg = "'x' column 'CAC' has non-finite values (Inf) in 1 row (row 15); windows holding it are NA"),
    # a zero weight takes a row out of the fit: law can be constant on the
    # rows that count without being constant on the complete rows
    list(expr = quote(glide_shap(law, fx$y, 8, weights = c(0, 0, 0, 1, 1, 1, 1, 1), online = FALSE)))
  )
  for (cs in cases) {
    got <- warnings_of(eval(cs$expr))
    expect_identical(got$messages, if (is.null(cs$msg)) character(0) else cs$msg,
                     label = deparse1(cs$expr))
  }
  # NA in every window: only the all-NA warning
  got <- warnings_of(glide_shap(cbind(fx$x[, 1:2], law = 1), fx$y, 8,
                                singular = "na"))
  expect_length(got$messages, 1)
  expect_match(got$messages, "^the result is NA in every window: ")
})

test_that("glide_shap_future() counts the NA windows as the single call does", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  future::plan(future::sequential)
  sb <- Seatbelts
  f <- cbind(drivers, front, rear) ~ kms + PetrolPrice + law
  single <- warnings_of(glide_shap(f, data = sb, width = 36, singular = "na"))
  spread <- warnings_of(glide_shap_future(f, data = sb, width = 36, blocks = 3,
                                          singular = "na"))
  expect_identical(single$messages,
                   paste0(why_prefix(134, 157), ": 'law' is constant in 134 of them"))
  expect_identical(spread, single)
})
