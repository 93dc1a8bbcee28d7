# Every input shape gives the documented output form, with the names, dimension names and time-series attributes of its input.

out_fixture <- function(n = 10L, p = 2L, seed = 11) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p,
              dimnames = list(paste0("r", seq_len(n)), c("u", "v", "w")[seq_len(p)]))
  list(x = x, y = drop(x %*% seq_len(p)) + rnorm(n), n = n)
}

# A single regressor's one contribution is the R-squared of its regression,
# to rounding, NA in the same windows.
expect_r_squared <- function(got, rsq) {
  expect_equal(as.vector(got), as.vector(rsq), tolerance = 1e-14)
  expect_identical(is.na(as.vector(got)), is.na(as.vector(rsq)))
}

test_that("a matrix x with a vector y gives an n x p matrix with x's dimnames", {
  fx <- out_fixture()
  got <- glide_shap(fx$x, fx$y, 4)
  expect_true(is.matrix(got))
  expect_type(got, "double")
  expect_identical(dim(got), c(fx$n, 2L))
  expect_identical(dimnames(got), dimnames(fx$x))
  expect_identical(names(attributes(unrecorded(got))), c("dim", "dimnames"))
  # without dimnames the output has none
  bare <- glide_shap(unname(fx$x), fx$y, 4)
  expect_null(attributes(bare)[["dimnames"]])
  expect_identical(unname(unrecorded(got)), unrecorded(bare))
})

test_that("a one-column response matrix gives a single matrix", {
  fx <- out_fixture()
  ym <- matrix(fx$y, dimnames = list(NULL, "resp"))
  got <- glide_shap(fx$x, ym, 4)
  expect_false(is.list(got))
  expect_identical(unrecorded(got), unrecorded(glide_shap(fx$x, fx$y, 4)))
  expect_identical(attr(got, "response"), "resp")
})

test_that("a response matrix of several columns gives a named list, one matrix per column", {
  fx <- out_fixture()
  set.seed(12)
  ym <- cbind(fx$y, rnorm(fx$n), fx$y + rnorm(fx$n))
  per_column <- lapply(1:3, function(z) glide_shap(fx$x, ym[, z], 4))
  cases <- list(
    list(dimnames = list(NULL, c("a", "b", "c")), names = c("a", "b", "c")),
    list(dimnames = NULL, names = c("y1", "y2", "y3")),
    list(dimnames = list(paste0("t", 1:10), NULL), names = c("y1", "y2", "y3")),
    # every result reachable by its own name: names given twice made unique,
    # "" and NA named by their place as unnamed columns are
    list(dimnames = list(NULL, c("a", "a", "b")), names = c("a", "a.1", "b")),
    list(dimnames = list(NULL, c("", NA, "y1")), names = c("y1", "y2", "y1.1"))
  )
  for (cs in cases) {
    dimnames(ym) <- cs$dimnames
    got <- glide_shap(fx$x, ym, 4)
    expect_type(got, "list")
    expect_identical(names(got), cs$names)
    expect_identical(unname(vapply(got, attr, "", "response")), cs$names)
    expect_identical(unrecorded(unname(got)), unrecorded(per_column))
    expect_identical(names(glide_lm(fx$x, ym, 4)), cs$names)
  }
})

test_that("twelve unnamed response columns are named y1 to y12", {
  set.seed(13)
  x <- matrix(rnorm(6), 6, 1)
  ym <- matrix(rnorm(72), 6, 12)
  got <- glide_shap(x, ym, 3)
  expect_identical(names(got), paste0("y", 1:12))
  expect_identical(tail(names(got), 3), c("y10", "y11", "y12"))
  expect_identical(unrecorded(got[["y11"]]), unrecorded(glide_shap(x, ym[, 11], 3)))
})

test_that("a response matrix with no columns gives an empty list", {
  fx <- out_fixture()
  for (x in list(fx$x, fx$x[, 1])) {
    got <- glide_shap(x, matrix(numeric(0), fx$n, 0), 4)
    expect_type(got, "list")
    expect_length(got, 0)
  }
})

test_that("a vector x with a one-column response matrix gives an n x 1 R-squared matrix", {
  h <- harness()
  fx <- out_fixture()
  ym <- matrix(fx$y, dimnames = list(paste0("t", 1:10), "resp"))
  got <- glide_shap(unname(fx$x[, 1]), ym, 4)
  expect_identical(dim(got), c(fx$n, 1L))
  # y's dimension names are not the output's; the column is the regressor's
  expect_identical(dimnames(got), list(NULL, "unname(fx$x[, 1])"))
  rsq <- h$h_glide_lm_z(unname(fx$x[, 1]), fx$y, 4, rep(1, 4), TRUE, 4, TRUE,
                        FALSE, TRUE)$r.squared
  expect_r_squared(got, rsq)
})

test_that("a vector x with several response columns gives a named list of n x 1 matrices", {
  fx <- out_fixture()
  set.seed(14)
  ym <- cbind(first = fx$y, second = rnorm(fx$n))
  got <- glide_shap(fx$x[, 1], ym, 4)
  expect_identical(names(got), c("first", "second"))
  for (z in 1:2) {
    expect_identical(got[[z]], glide_shap(fx$x[, 1], ym[, z, drop = FALSE], 4))
  }
  expect_identical(names(glide_shap(fx$x[, 1], unname(ym), 4)), c("y1", "y2"))
})

test_that("vector x and vector y give the R-squared series as one column, with and without intercept", {
  h <- harness()
  fx <- out_fixture()
  x <- fx$x[, 1]  # named by the row names of the fixture
  for (intercept in c(TRUE, FALSE)) {
    rsq <- h$h_glide_lm_z(x, fx$y, 4, rep(1, 4), intercept, 4, TRUE, FALSE,
                          TRUE)$r.squared
    got <- glide_shap(x, fx$y, 4, intercept = intercept)
    expect_identical(attributes(unrecorded(got)),
                     list(dim = c(fx$n, 1L), dimnames = list(names(x), "x")))
    expect_r_squared(got, rsq)
  }
  expect_identical(attributes(unrecorded(glide_shap(unname(x), fx$y, 4, intercept = FALSE))),
                   list(dim = c(fx$n, 1L), dimnames = list(NULL, "unname(x)")))
})

test_that("a data.frame x is read as its matrix", {
  fx <- out_fixture(p = 3L)
  df <- as.data.frame(fx$x)
  expect_identical(glide_shap(df, fx$y, 4), glide_shap(data.matrix(df), fx$y, 4))
  expect_identical(colnames(glide_shap(df, fx$y, 4)), c("u", "v", "w"))
})

test_that("an xts x gives an xts result with its index, tclass and tzone", {
  skip_if_not_installed("xts")
  skip_if_not_installed("zoo")
  withr::local_options(xts_check_TZ = FALSE)
  fx <- out_fixture()
  stamps <- as.POSIXct("2024-03-01 09:30", tz = "America/New_York") +
    3600 * seq_len(fx$n)
  xx <- xts::xts(unname(fx$x), stamps)
  colnames(xx) <- c("u", "v")
  got <- glide_shap(xx, fx$y, 4)
  expect_s3_class(got, "xts")
  expect_identical(class(got), c("glide_split", class(xx)))
  expect_identical(zoo::index(got), zoo::index(xx))
  expect_identical(xts::tclass(got), c("POSIXct", "POSIXt"))
  expect_identical(xts::tzone(got), "America/New_York")
  expect_identical(colnames(got), c("u", "v"))
  expect_identical(unrecorded(unname(zoo::coredata(got))),
                   unrecorded(unname(glide_shap(fx$x, fx$y, 4))))

  dates <- xts::xts(unname(fx$x), as.Date("2024-01-01") + seq_len(fx$n))
  got_dates <- glide_shap(dates, fx$y, 4)
  expect_identical(zoo::index(got_dates), zoo::index(dates))
  expect_identical(xts::tclass(got_dates), "Date")
})

test_that("the older index class and time zone attributes are carried over", {
  fx <- out_fixture()
  x <- unname(fx$x)
  attr(x, "index") <- as.numeric(seq_len(fx$n)) * 86400
  attr(x, ".indexCLASS") <- "Date"
  attr(x, ".indexTZ") <- "UTC"
  got <- glide_shap(x, fx$y, 4)
  expect_identical(attr(got, "index"), attr(x, "index"))
  expect_identical(attr(got, ".indexCLASS"), "Date")
  expect_identical(attr(got, ".indexTZ"), "UTC")
  expect_identical(attr(got, "class"), c("glide_split", "matrix", "array"))
})

test_that("vector inputs hand on their time-series attributes", {
  skip_if_not_installed("xts")
  skip_if_not_installed("zoo")
  fx <- out_fixture()
  days <- as.Date("2024-01-01") + seq_len(fx$n)
  # a vector x and an xts response: the response's index and class
  yx <- xts::xts(fx$y, days)
  got <- glide_shap(unname(fx$x[, 1]), yx, 4)
  expect_s3_class(got, "xts")
  expect_identical(zoo::index(got), zoo::index(yx))
  expect_identical(xts::tclass(got), "Date")
  expect_identical(colnames(got), "unname(fx$x[, 1])")
  # a zoo vector x without intercept: one zoo column on the same index
  zx <- zoo::zoo(unname(fx$x[, 1]), days)
  got <- glide_shap(zx, fx$y, 4, intercept = FALSE)
  expect_identical(dim(got), c(fx$n, 1L))
  expect_identical(class(got), c("glide_split", "zoo"))
  expect_identical(zoo::index(got), days)
})

test_that("with a matrix x the attributes come from x, not from the response", {
  skip_if_not_installed("xts")
  fx <- out_fixture()
  yx <- xts::xts(fx$y, as.Date("2024-01-01") + seq_len(fx$n))
  got <- glide_shap(fx$x, yx, 4)
  expect_identical(names(attributes(unrecorded(got))), c("dim", "dimnames"))
  expect_identical(unrecorded(got), unrecorded(glide_shap(fx$x, fx$y, 4)))
})

# Runs one call of glide_shap in a child R process, so that a crash shows up
# as a failure instead of ending the test run. Returns the call's value, or
# the tail of the child's output when it did not finish.
glide_shap_isolated <- function(call_text) {
  out_file <- tempfile(fileext = ".rds")
  on.exit(unlink(out_file))
  code <- sprintf(
    ".libPaths(%s); saveRDS(suppressWarnings(tidewise::%s), %s)",
    paste(deparse(.libPaths()), collapse = ""), call_text, deparse(out_file)
  )
  log <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                  c("-e", shQuote(code)),
                                  stdout = TRUE, stderr = TRUE))
  if (!file.exists(out_file)) {
    return(structure(paste(tail(log, 3), collapse = "\n"), class = "crashed"))
  }
  readRDS(out_file)
}

test_that("zero rows give zero-row outputs, whatever the weights", {
  cases <- list(
    list(call = "glide_shap(matrix(numeric(0), 0, 3), numeric(0), 4, numeric(0))",
         want = matrix(numeric(0), 0, 3)),
    list(call = "glide_shap(matrix(numeric(0), 0, 3), numeric(0), 4, numeric(0), online = FALSE)",
         want = matrix(numeric(0), 0, 3)),
    list(call = "glide_shap(matrix(numeric(0), 0, 3), numeric(0), 4, intercept = FALSE)",
         want = matrix(numeric(0), 0, 3)),
    list(call = "glide_shap(numeric(0), numeric(0), 4, numeric(0))",
         want = matrix(numeric(0), 0, 1, dimnames = list(NULL, "numeric(0)"))),
    list(call = "glide_shap(numeric(0), numeric(0), 4, numeric(0), intercept = FALSE)",
         want = matrix(numeric(0), 0, 1, dimnames = list(NULL, "numeric(0)"))),
    list(call = "glide_shap(numeric(0), matrix(numeric(0), 0, 2), 4, numeric(0))",
         want = list(y1 = matrix(numeric(0), 0, 1, dimnames = list(NULL, "numeric(0)")),
                     y2 = matrix(numeric(0), 0, 1, dimnames = list(NULL, "numeric(0)"))))
  )
  for (cs in cases) {
    got <- glide_shap_isolated(cs$call)
    if (inherits(got, "crashed")) {
      fail(paste0(cs$call, " did not return:\n", unclass(got)))
    } else {
      expect_identical(unrecorded(got), cs$want, label = cs$call)
    }
  }
})
