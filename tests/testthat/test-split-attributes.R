# Output names and the copying of dimension names and time-series attributes onto outputs.

test_that("dimnames_lm_y takes the column names or makes y1, y2, ...", {
  h <- harness()
  cases <- list(
    list(dimnames = list(), n_cols = 3L, want = c("y1", "y2", "y3")),
    list(dimnames = list(), n_cols = 12L, want = paste0("y", 1:12)),
    list(dimnames = list(), n_cols = 0L, want = character(0)),
    list(dimnames = list(NULL, c("a", NA, "")), n_cols = 3L,
         want = c("a", NA, "")),
    list(dimnames = list(NULL, c("a", "b")), n_cols = 2L, want = c("a", "b")),
    # row names but no column names
    list(dimnames = list(c("r1", "r2", "r3"), NULL), n_cols = 2L,
         want = c("y1", "y2")),
    # the names are taken as they are, whatever n_cols says
    list(dimnames = list(NULL, c("a", "b")), n_cols = 5L, want = c("a", "b")),
    list(dimnames = list(NULL, 1:2), n_cols = 2L, want = c("1", "2"))
  )
  for (cs in cases) {
    expect_identical(h$h_dimnames_lm_y(cs$dimnames, cs$n_cols), cs$want,
                     label = paste(deparse(cs$dimnames), cs$n_cols))
  }
})

# A target that already carries every attribute the operations touch.
attr_target <- function(n = 4L) {
  target <- matrix(seq_len(2 * n) + 0.5, n, 2,
                   dimnames = list(paste0("old", seq_len(n)), c("p", "q")))
  attr(target, "index") <- as.numeric(seq_len(n))
  attr(target, "tclass") <- "Date"
  attr(target, "tzone") <- "UTC"
  attr(target, ".indexCLASS") <- "Date"
  attr(target, ".indexTZ") <- "UTC"
  class(target) <- "old_class"
  target
}

ts_attr_names <- c("index", ".indexCLASS", ".indexTZ", "tclass", "tzone", "class")

test_that("two-argument xts_attr from a plain matrix leaves only the dimensions", {
  h <- harness()
  target <- attr_target()
  got <- h$h_xts_attr_matrix(target, matrix(0, 4, 2))
  expect_identical(attributes(got), list(dim = c(4L, 2L)))
  expect_identical(as.vector(got), as.vector(unclass(target)))
})

test_that("two-argument xts_attr copies dimnames, row names included", {
  h <- harness()
  source <- matrix(0, 3, 2, dimnames = list(c("a", "b", "c"), c("u", "v")))
  got <- h$h_xts_attr_matrix(matrix(1:6 + 0, 3, 2), source)
  expect_identical(dimnames(got), dimnames(source))
  source_cols <- matrix(0, 3, 2, dimnames = list(NULL, c("u", "v")))
  got <- h$h_xts_attr_matrix(attr_target(3L), source_cols)
  expect_identical(attributes(got),
                   list(dim = c(3L, 2L), dimnames = list(NULL, c("u", "v"))))
})

test_that("two-argument xts_attr from xts gives an xts target", {
  skip_if_not_installed("xts")
  skip_if_not_installed("zoo")
  h <- harness()
  stamps <- as.POSIXct("2024-03-01", tz = "Europe/Paris") + 60 * (1:5)
  source <- xts::xts(matrix(0, 5, 2, dimnames = list(NULL, c("u", "v"))), stamps)
  got <- h$h_xts_attr_matrix(matrix(1:10 + 0, 5, 2), source)
  expect_s3_class(got, "xts")
  expect_identical(class(got), class(source))
  expect_identical(zoo::index(got), zoo::index(source))
  expect_identical(xts::tclass(got), xts::tclass(source))
  expect_identical(xts::tzone(got), "Europe/Paris")
  expect_identical(colnames(got), c("u", "v"))
  expect_identical(as.vector(zoo::coredata(got)), 1:10 + 0)
})

test_that("two-argument xts_attr copies the older index class and time zone", {
  h <- harness()
  source <- matrix(0, 3, 1)
  attr(source, "index") <- c(10, 20, 30)
  attr(source, ".indexCLASS") <- "Date"
  attr(source, ".indexTZ") <- "Asia/Tokyo"
  got <- h$h_xts_attr_matrix(attr_target(3L)[, 1, drop = FALSE], source)
  expect_identical(attr(got, "index"), c(10, 20, 30))
  expect_identical(attr(got, ".indexCLASS"), "Date")
  expect_identical(attr(got, ".indexTZ"), "Asia/Tokyo")
  for (name in c("tclass", "tzone", "class", "dimnames")) {
    expect_null(attr(got, name), label = name)
  }
})

test_that("three-argument xts_attr sets the given dimnames and copies the time series", {
  skip_if_not_installed("xts")
  skip_if_not_installed("zoo")
  h <- harness()
  days <- as.Date("2024-01-01") + 0:3
  source_m <- xts::xts(matrix(0, 4, 1, dimnames = list(NULL, "resp")), days)
  source_v <- zoo::zoo(c(0, 0, 0, 0), days)
  target <- matrix(c(0.1, 0.2, 0.3, 0.4), 4, 1)
  for (source in list(source_m, source_v)) {
    label <- class(source)[1]
    got <- h$h_xts_attr_dimnames(target, source, list())
    expect_identical(dim(got), c(4L, 1L), label = label)
    expect_null(dimnames(got), label = label)
    expect_identical(class(got), class(source), label = label)
    expect_identical(attr(got, "index"), attr(source, "index"), label = label)
    expect_identical(as.vector(unclass(got)), c(0.1, 0.2, 0.3, 0.4))
  }
  # the given dimnames replace the target's; NULL removes them
  got <- h$h_xts_attr_dimnames(attr_target(), matrix(0, 4, 2),
                               list(NULL, c("a", "b")))
  expect_identical(attributes(got),
                   list(dim = c(4L, 2L), dimnames = list(NULL, c("a", "b"))))
  got <- h$h_xts_attr_dimnames(attr_target(), matrix(0, 4, 2), NULL)
  expect_identical(attributes(got), list(dim = c(4L, 2L)))
})

test_that("vec_attr makes a plain vector with the source's names, index and class", {
  skip_if_not_installed("zoo")
  h <- harness()
  days <- as.Date("2024-01-01") + 0:2
  source <- zoo::zoo(c(a = 1, b = 2, c = 3), days)
  attr(source, "tclass") <- "Date"  # not copied by vec_attr
  target <- matrix(c(0.5, 0.6, 0.7), 3, 1, dimnames = list(NULL, "z"))
  got <- h$h_vec_attr(target, source)
  expect_null(dim(got))
  expect_null(attr(got, "dimnames"))
  expect_identical(names(got), c("a", "b", "c"))
  expect_identical(attr(got, "index"), days)
  expect_identical(class(got), "zoo")
  expect_null(attr(got, "tclass"))
  expect_identical(as.vector(unclass(got)), c(0.5, 0.6, 0.7))

  with_na <- c(1, 2)
  names(with_na) <- c("a", NA)
  expect_identical(names(h$h_vec_attr(c(7, 8), with_na)), c("a", NA))
})

test_that("vec_attr from an unnamed plain source removes index and class", {
  h <- harness()
  target <- matrix(c(0.5, 0.6, 0.7), 3, 1)
  attr(target, "index") <- 1:3
  class(target) <- "old_class"
  got <- h$h_vec_attr(target, c(1, 2, 3))
  expect_identical(attributes(got), NULL)
  # names the target already had are kept
  named <- c(x = 0.5, y = 0.6)
  attr(named, "index") <- 1:2
  expect_identical(attributes(h$h_vec_attr(named, c(1, 2))),
                   list(names = c("x", "y")))
})
