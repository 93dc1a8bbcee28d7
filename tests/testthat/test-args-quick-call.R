# glide_shap()'s usual call takes one step of the library instead of the R
# checks one by one: it gives the same result, record, class and warnings as
# the steps in R, and it is taken only where nothing is there for R to
# check, convert or say. The formula interface reads a sum of column names
# without terms(), as terms() reads it.

quick_returns <- diff(log(EuStockMarkets))[1:160, ]
quick_x <- quick_returns[, c("SMI", "CAC", "FTSE")]
quick_y <- quick_returns[, "DAX"]
quick_xm <- matrix(as.vector(quick_x), ncol = 3,
                   dimnames = list(NULL, c("SMI", "CAC", "FTSE")))
quick_ym <- as.vector(quick_y)

# A call's value and warnings, with the one step allowed or not.
value_and_warnings <- function(expr, quick, env = parent.frame()) {
  old <- Sys.getenv("TIDEWISE_QUICK_CALL", unset = NA)
  Sys.setenv(TIDEWISE_QUICK_CALL = if (quick) "" else "off")
  on.exit(if (is.na(old)) Sys.unsetenv("TIDEWISE_QUICK_CALL") else
    Sys.setenv(TIDEWISE_QUICK_CALL = old))
  warnings_of(eval(expr, env))
}

test_that("the one step and the steps in R give identical results and warnings", {
  xx <- xts::xts(quick_xm, as.Date("2001-01-01") + seq_len(160))
  yx <- xts::xts(matrix(quick_ym, dimnames = list(NULL, "DAX")), zoo::index(xx))
  x_na <- quick_xm
  x_na[c(5, 50, 51, 120), 2] <- NA
  x_dependent <- cbind(quick_xm, twice = 2 * quick_xm[, 1])
  dax <- quick_returns[, "DAX", drop = FALSE]
  calls <- alist(
    ts = glide_shap(quick_x, quick_y, width = 20),
    plain = glide_shap(quick_xm, quick_ym, 20),
    xts = glide_shap(xx, yx, 30),
    one_column_y = glide_shap(quick_xm, dax, 20),
    exponential = glide_shap(quick_xm, quick_ym, 25, weights = 0.97^(24:0)),
    arbitrary = glide_shap(quick_xm, quick_ym, 5, weights = c(1, 3, 2, 5, 4)),
    na_rows = glide_shap(x_na, quick_ym, 20),
    mark_na = glide_shap(x_na, quick_ym, 20, mark_na = TRUE),
    min_obs = glide_shap(x_na, quick_ym, 20, min_obs = 10),
    no_intercept = glide_shap(quick_xm, quick_ym, 20, intercept = FALSE),
    dependent = glide_shap(x_dependent, quick_ym, 20),
    dependent_na = glide_shap(x_dependent, quick_ym, 20, singular = "na"),
    too_few_rows = glide_shap(quick_xm[1:10, ], quick_ym[1:10], 20),
    not_online = glide_shap(quick_xm, quick_ym, 20, online = FALSE),
    exact = glide_shap(quick_xm, quick_ym, 20, method = "exact"),
    constant_y = glide_shap(quick_xm, quick_ym * 0, 20),
    formula = glide_shap(DAX ~ SMI + CAC + FTSE, data = quick_returns, width = 20),
    two_columns = glide_shap(quick_x[, 1:2], quick_y, width = 20))
  for (name in names(calls)) {
    quick <- value_and_warnings(calls[[name]], TRUE)
    steps <- value_and_warnings(calls[[name]], FALSE)
    expect_identical(quick, steps, label = name)
  }
})

test_that("the one step is taken for the usual call only", {
  usual <- function(...) {
    a <- list(x = quick_xm, y = quick_ym, width = 20, weights = rep(1, 20),
              intercept = TRUE, min_obs = 20, complete_obs = TRUE,
              mark_na = FALSE, online = NULL, row_weights = NULL,
              singular = c("drop", "na"), groups = NULL, always = NULL,
              owen = FALSE, method = c("exact", "sample"), response = "y",
              words = tidewise:::usual_split_words)
    changes <- list(...)
    for (name in names(changes)) a[name] <- list(changes[[name]])
    do.call(.Call, c(list("_tidewise_usual_split"), unname(a),
                     list(PACKAGE = "tidewise")))
  }
  expect_s3_class(usual(), "glide_split")
  expect_s3_class(usual(singular = "na", method = "exact"), "glide_split")
  x_unnamed <- unname(quick_xm)
  x_integer <- matrix(1:480, 160, 3, dimnames = list(NULL, c("a", "b", "c")))
  x_inf <- quick_xm
  x_inf[3, 1] <- Inf
  zoo_with_tsp <- zoo::zoo(quick_xm)
  attr(zoo_with_tsp, "tsp") <- c(1, 160, 1)
  dates <- structure(quick_ym, class = "Date")
  x_wide <- matrix(rnorm(160 * 21), 160, 21,
                   dimnames = list(NULL, paste0("v", 1:21)))
  unusual <- list(
    x = x_unnamed, x = x_integer, x = quick_xm[, 1], x = as.data.frame(quick_xm),
    x = x_inf, x = zoo_with_tsp, x = x_wide, x = quick_xm[0, ],
    y = dates, y = quick_ym[-1], y = cbind(quick_ym, quick_ym),
    weights = rep(1, 160), weights = 1:20, width = 0,
    row_weights = rep(1, 160), singular = "neither", groups = list(a = 1:2),
    always = 1, owen = TRUE, method = "sample", complete_obs = FALSE)
  for (k in seq_along(unusual)) {
    change <- unusual[k]
    expect_null(do.call(usual, change), label = names(change))
  }
  # two series must share their time index
  expect_null(usual(x = ts(quick_xm, start = 2), y = ts(quick_ym, start = 3)))
  expect_s3_class(usual(x = ts(quick_xm, start = 2), y = ts(quick_ym, start = 2)),
                  "glide_split")
  Sys.setenv(TIDEWISE_QUICK_CALL = "off")
  on.exit(Sys.unsetenv("TIDEWISE_QUICK_CALL"))
  expect_null(usual())
})

test_that("a sum of column names is read as terms() reads it", {
  columns <- c("DAX", "SMI", "CAC", "FTSE", "S&P")
  plain <- list(DAX ~ SMI, DAX ~ SMI + CAC + FTSE, DAX ~ FTSE + SMI,
                DAX ~ `S&P` + CAC)
  for (f in plain) {
    got <- tidewise:::formula_terms(f, NULL, columns, NULL)
    tt <- terms(f)
    expect_identical(deparse(lapply(got$columns, as.name), backtick = TRUE),
                     deparse(lapply(attr(tt, "term.labels"), str2lang),
                             backtick = TRUE), label = deparse(f))
    expect_true(got$intercept)
  }
  # anything else goes through terms(), which drops, reorders or refuses
  others <- list(DAX ~ SMI + SMI, DAX ~ SMI + CAC - 1, DAX ~ (SMI + CAC),
                 DAX ~ SMI + 0, DAX ~ SMI:CAC + SMI, DAX ~ log(SMI))
  for (f in others) {
    got <- tidewise:::formula_terms(f, NULL, columns, NULL)
    expect_null(got$columns, label = deparse(f))
    expect_identical(got$labels, attr(terms(f), "term.labels"))
  }
  frame <- data.frame(DAX = 1:3, check.names = FALSE)
  frame[["S&P"]] <- c("a", "b", "c")
  expect_error(glide_shap(DAX ~ `S&P`, data = frame, width = 2),
               paste("term '`S&P`' is a character column; only numeric",
                     "or logical columns can be used"), fixed = TRUE)
})
