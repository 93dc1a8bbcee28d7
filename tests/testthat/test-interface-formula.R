# The formula interface gives exactly the matrix interface's result for the same columns (values, names, time index), and refuses terms it cannot use with a message naming them.

formula_fixture <- function(n = 30L, seed = 61) {
  set.seed(seed)
  df <- data.frame(a = rnorm(n), b = rnorm(n), c = rnorm(n), d = rnorm(n))
  df$y <- df$a - 0.5 * df$b + 0.3 * df$c + rnorm(n)
  df$z <- df$b + rnorm(n)
  # incomplete rows keep their place in the windows
  df$a[c(5, 10)] <- NA
  df$y[c(8, 9)] <- NA
  df
}

test_that("formula and matrix interfaces agree over data kinds, `.`, cbind responses and NA rows", {
  skip_if_not_installed("xts")
  skip_if_not_installed("zoo")
  withr::local_options(xts_check_TZ = FALSE)
  df <- formula_fixture()
  m <- as.matrix(df)
  rownames(m) <- paste0("r", seq_len(nrow(m)))
  tsd <- ts(m, start = c(2001, 3), frequency = 12)
  stamps <- as.POSIXct("2024-03-01 09:00", tz = "Asia/Tokyo") + 3600 * seq_len(nrow(df))
  xd <- xts::xts(unname(m), stamps, tzone = "Asia/Tokyo")
  colnames(xd) <- colnames(m)
  cases <- list(
    list(label = "data frame", f = y ~ a + b + c, data = df,
         x = df[, c("a", "b", "c")], y = df$y),
    list(label = "data frame, dot", f = y ~ ., data = df[, c("a", "b", "y")],
         x = df[, c("a", "b")], y = df$y),
    list(label = "data frame, dot minus a column", f = y ~ . - d - z, data = df,
         x = df[, c("a", "b", "c")], y = df$y),
    list(label = "data frame, cbind", f = cbind(y, z) ~ a + b, data = df,
         x = df[, c("a", "b")], y = df[, c("y", "z")]),
    list(label = "data frame, one regressor", f = y ~ b, data = df,
         x = df[, "b", drop = FALSE], y = df$y),
    list(label = "data frame, no intercept", f = y ~ a + b - 1, data = df,
         x = df[, c("a", "b")], y = df$y, args = list(intercept = FALSE)),
    list(label = "data frame, weights and min_obs", f = y ~ a + c, data = df,
         x = df[, c("a", "c")], y = df$y,
         args = list(weights = 0.9^(7:0), min_obs = 5)),
    list(label = "matrix", f = y ~ c + a, data = m,
         x = m[, c("c", "a")], y = m[, "y"]),
    list(label = "matrix, cbind and dot", f = cbind(y, z) ~ ., data = m,
         x = m[, c("a", "b", "c", "d")], y = m[, c("y", "z")]),
    list(label = "ts", f = y ~ a + b, data = tsd,
         x = tsd[, c("a", "b")], y = tsd[, "y"]),
    list(label = "ts, one regressor", f = y ~ d, data = tsd,
         x = tsd[, "d", drop = FALSE], y = tsd[, "y"]),
    list(label = "ts, cbind", f = cbind(z, y) ~ a + b + c, data = tsd,
         x = tsd[, c("a", "b", "c")], y = tsd[, c("z", "y")]),
    list(label = "xts with a time zone", f = y ~ ., data = xd[, c("a", "b", "c", "y")],
         x = xd[, c("a", "b", "c")], y = xd[, "y"]),
    list(label = "xts, cbind", f = cbind(y, z) ~ b + d, data = xd,
         x = xd[, c("b", "d")], y = xd[, c("y", "z")])
  )
  for (cs in cases) {
    args <- c(list(width = 8), cs$args)
    got <- do.call(glide_shap, c(list(cs$f, data = cs$data), args))
    want <- do.call(glide_shap, c(list(cs$x, cs$y), args))
    expect_identical(got, want, label = cs$label)
    # the names and the index are the data's, not merely the same as the
    # matrix interface's
    one <- if (is.list(got)) got[[1]] else got
    expect_identical(colnames(one), colnames(cs$x), label = cs$label)
    if (is.list(got)) expect_identical(names(got), colnames(cs$y), label = cs$label)
    if (stats::is.ts(cs$data)) expect_identical(stats::tsp(one), stats::tsp(cs$data))
    if (xts::is.xts(cs$data)) {
      expect_identical(zoo::index(one), zoo::index(cs$data), label = cs$label)
      expect_identical(xts::tzone(one), "Asia/Tokyo", label = cs$label)
    }
    expect_false(all(is.na(unlist(got))), label = cs$label)
  }
})

test_that("terms and data the formula interface cannot use are refused by name", {
  df <- formula_fixture(n = 12)
  df$day <- as.Date("2024-01-01") + seq_len(nrow(df))
  df$sector <- factor(rep(c("x", "y"), 6))
  df$code <- rep(c("p", "q", "r"), 4)
  m <- as.matrix(df[, c("a", "b", "y")])
  transformation <- paste("is not a column name; transformations are not",
                          "supported: add the transformed series as a column",
                          "of 'data'")
  cases <- list(
    list(call = quote(glide_shap(y ~ a:b, data = df, width = 4)),
         msg = paste("term 'a:b' is an interaction, which is not supported:",
                     "add the product as a column of 'data'")),
    list(call = quote(glide_shap(y ~ a * b, data = df, width = 4)),
         msg = paste("term 'a:b' is an interaction, which is not supported:",
                     "add the product as a column of 'data'")),
    list(call = quote(glide_shap(y ~ a + log(b), data = df, width = 4)),
         msg = paste("term 'log(b)'", transformation)),
    list(call = quote(glide_shap(y ~ I(a^2), data = df, width = 4)),
         msg = paste("term 'I(a^2)'", transformation)),
    list(call = quote(glide_shap(y ~ a + offset(b), data = df, width = 4)),
         msg = paste("term 'offset(b)'", transformation)),
    list(call = quote(glide_shap(y ~ a + day, data = df, width = 4)),
         msg = "term 'day' is a Date column; only numeric or logical columns can be used"),
    list(call = quote(glide_shap(y ~ sector, data = df, width = 4)),
         msg = "term 'sector' is a factor column; only numeric or logical columns can be used"),
    list(call = quote(glide_shap(y ~ a + code, data = df, width = 4)),
         msg = "term 'code' is a character column; only numeric or logical columns can be used"),
    list(call = quote(glide_shap(y ~ a + nowhere, data = df, width = 4)),
         msg = "term 'nowhere' is not a column of 'data'"),
    list(call = quote(glide_shap(day ~ a, data = df, width = 4)),
         msg = "response 'day' is a Date column; only numeric or logical columns can be used"),
    list(call = quote(glide_shap(log(y) ~ a, data = df, width = 4)),
         msg = paste("response 'log(y)' is not a column name; transformations",
                     "are not supported: add the transformed series as a",
                     "column of 'data'")),
    list(call = quote(glide_shap(cbind(y, nowhere) ~ a, data = df, width = 4)),
         msg = "response 'nowhere' is not a column of 'data'"),
    list(call = quote(glide_shap(~ a + b, data = df, width = 4)),
         msg = "the formula has no response: write it as response ~ regressors"),
    list(call = quote(glide_shap(y ~ 1, data = df, width = 4)),
         msg = "the formula has no regressors on the right of ~"),
    list(call = quote(glide_shap(y ~ a - 1, data = df, width = 4, intercept = TRUE)),
         msg = paste("the formula drops the intercept (- 1 or + 0) but",
                     "'intercept' is TRUE: use one or the other")),
    list(call = quote(glide_shap(y ~ a, width = 4)),
         msg = paste("'data' is missing: give the data frame, matrix with",
                     "column names, ts matrix or xts series the formula's",
                     "columns come from")),
    list(call = quote(glide_shap(y ~ a, data = as.list(df), width = 4)),
         msg = paste("'data' must be a data frame, a matrix with column",
                     "names, a ts matrix or an xts series, not a list")),
    list(call = quote(glide_shap(y ~ a, data = unname(m), width = 4)),
         msg = paste("'data' has no column names: name its columns so that",
                     "the formula can refer to them"))
  )
  for (cs in cases) {
    got <- tryCatch({
      eval(cs$call)
      NA_character_
    }, error = conditionMessage)
    expect_identical(got, cs$msg, label = deparse1(cs$call))
  }
})

test_that("the formula's arguments reach the checks of the default method", {
  df <- formula_fixture(n = 12)
  expect_error(glide_shap(y ~ a + b, data = df, width = 2.5),
               "'width' must be a single whole number of rows from 1 to 2147483647, not 2.5",
               fixed = TRUE)
  expect_error(glide_shap(y ~ a + b, data = df, width = 4, lag = 2),
               "glide_shap() has no argument 'lag'; see ?glide_shap", fixed = TRUE)
  # positional arguments after data are the default method's, in its order
  expect_identical(unrecorded(glide_shap(y ~ a + b, df, 4, 0.8^(3:0), FALSE), "response"),
                   unrecorded(glide_shap(df[, c("a", "b")], df$y, 4, 0.8^(3:0), FALSE),
                              "response"))
})

test_that("a response named on the right is dropped with lm()'s warning, and `.` leaves responses out", {
  returns <- diff(log(EuStockMarkets))
  dropped <- "the response appeared on the right-hand side and was dropped"
  # lm() says the same first
  expect_identical(warnings_of(lm(DAX ~ DAX + SMI, data = as.data.frame(returns)))$messages[1],
                   dropped)
  one <- glide_shap(DAX ~ SMI, data = returns, width = 60)
  two <- glide_shap(cbind(DAX, CAC) ~ SMI + FTSE, data = returns, width = 60)
  cases <- list(
    list(f = DAX ~ DAX + SMI, want = one, msg = dropped),
    list(f = DAX ~ SMI + DAX, want = one, msg = dropped),
    list(f = DAX ~ . - CAC - FTSE, want = one, msg = character(0)),
    list(f = cbind(DAX, CAC) ~ ., want = two, msg = character(0)),
    list(f = cbind(DAX, CAC) ~ DAX + SMI + FTSE + CAC, want = two, msg = dropped)
  )
  for (cs in cases) {
    got <- warnings_of(glide_shap(cs$f, data = returns, width = 60))
    expect_identical(got$value, cs$want, label = deparse1(cs$f))
    expect_identical(got$messages, cs$msg, label = deparse1(cs$f))
  }
  expect_identical(colnames(one), "SMI")
  expect_false(all(is.na(one)))
  # nothing left to regress on
  expect_error(expect_warning(glide_shap(DAX ~ DAX, data = returns, width = 60),
                              dropped, fixed = TRUE),
               "the formula has no regressors on the right of ~", fixed = TRUE)
})

test_that("a data frame's Date or POSIXct column becomes the time index, and '.' skips what is not numeric", {
  skip_if_not_installed("xts")
  set.seed(8)
  n <- 40
  days <- as.Date("2021-03-01") + 0:(n - 1)
  frame <- data.frame(date = days, name = rep(c("a", "b"), n / 2),
                      x1 = rnorm(n), x2 = rnorm(n))
  frame$y <- frame$x1 - frame$x2 + rnorm(n)
  by_xts <- glide_shap(xts::xts(as.matrix(frame[c("x1", "x2")]), days),
                       xts::xts(frame$y, days), 10)
  expect_message(
    got <- glide_shap(y ~ ., data = frame, width = 10, index = "date"),
    "'.' leaves out the columns of 'data' that are not numeric: 'name'",
    fixed = TRUE)
  expect_identical(unrecorded(got, "response"), unrecorded(by_xts, "response"))
  expect_identical(attr(got, "response"), "y")
  expect_equal(zoo::index(got), days, ignore_attr = TRUE)
  # without an index, '.' still skips the Date column, with its name
  expect_message(plain <- glide_shap(y ~ ., data = frame, width = 10),
                 "not numeric: 'date' and 'name'", fixed = TRUE)
  expect_equal(unclass(plain), unclass(by_xts)[, ], ignore_attr = TRUE)
  stamps <- as.POSIXct("2021-03-01", tz = "UTC") + 3600 * 0:(n - 1)
  timed <- transform(frame, date = stamps)
  lm_got <- suppressMessages(glide_lm(y ~ x1 + x2, data = timed, width = 10,
                                      index = "date"))
  expect_equal(zoo::index(lm_got$r.squared), stamps, ignore_attr = TRUE)
  cases <- list(
    list(index = "when", msg = "'index' is \"when\", which is not a column of 'data'"),
    list(index = "x1", msg = "'index' column \"x1\" is a numeric column, not Date or POSIXct"),
    list(index = c("date", "x1"),
         msg = "'index' must be the name of a column of 'data', not a character vector of length 2")
  )
  for (cs in cases) {
    expect_error(glide_shap(y ~ x1 + x2, data = frame, width = 10,
                            index = cs$index), cs$msg, fixed = TRUE)
  }
  shuffled <- frame[c(2, 1, 3:n), ]
  expect_error(glide_shap(y ~ x1 + x2, data = shuffled, width = 10,
                          index = "date"),
               "'index' column \"date\" must hold increasing times without NA, one per row",
               fixed = TRUE)
  expect_error(glide_shap(y ~ x1 + x2, data = as.matrix(frame[c("x1", "x2", "y")]),
                          width = 10, index = "date"),
               "'index' names a column of a data frame; an xts or ts 'data' carries its own time index",
               fixed = TRUE)
})
