# Multiplying the response or the weights by a power of ten changes no window, and a response is taken as constant exactly where it is constant, whatever its units.

unit_n <- 300
unit_width <- 50
# Squares of the data times 10^(2 * 150) stay within the range of doubles.
unit_powers <- c(-150, -100, -50, -20, -9, 0, 9, 20, 50, 100, 150)
all_na_warning <- paste("the result is NA in every window: in every window the",
                        "regressors are collinear or the response is constant;",
                        "the response is constant in every window (see ?glide_shap)")

# Daily returns in percent: three regressors with a common factor, two
# responses linear in them plus noise, a few missing cells.
unit_fixture <- function() {
  set.seed(20241105)
  common <- rnorm(unit_n, sd = 0.6)
  x <- common + matrix(rnorm(unit_n * 3), unit_n, 3)
  y <- cbind(drop(x %*% c(1, 0.5, -0.3)) + rnorm(unit_n),
             drop(x %*% c(-0.2, 0, 0.8)) + rnorm(unit_n, sd = 2))
  x[c(20, 121), 2] <- NA
  y[77, 1] <- NA
  list(x = x, y = y)
}

unit_weights <- function(kind) {
  if (kind == "equal") rep(1, unit_width) else 0.97^((unit_width - 1):0)
}


# shape: a matrix x with one response or two, or a single regressor as a
# vector (the R-squared series) with one response.
unit_call <- function(case, y_factor = 1, w_factor = 1) {
  d <- unit_fixture()
  x <- if (case$shape == "vector x") d$x[, 1] else d$x
  y <- if (case$shape == "two responses") d$y else d$y[, 1]
  warnings_of(glide_shap(x, y * y_factor, unit_width,
                           unit_weights(case$weights) * w_factor,
                           intercept = case$intercept, online = case$online))
}

unit_cases <- expand.grid(
  power = unit_powers,
  scaled = c("response", "weights"),
  shape = c("one response", "two responses", "vector x"),
  intercept = c(TRUE, FALSE),
  online = c(TRUE, FALSE),
  stringsAsFactors = FALSE
)
# equal and exponential weights in turn: with eleven powers first, every
# power meets both with every other axis
unit_cases$weights <- rep(c("equal", "exponential"), length.out = nrow(unit_cases))

test_that("the response or the weights times a power of ten give the same windows", {
  unscaled <- list()
  for (k in seq_len(nrow(unit_cases))) {
    case <- unit_cases[k, ]
    label <- paste(names(case), case, sep = " = ", collapse = ", ")
    key <- paste(case$shape, case$intercept, case$online, case$weights)
    if (is.null(unscaled[[key]])) {
      unscaled[[key]] <- unit_call(case)
      first <- unscaled[[key]]$value
      if (is.list(first)) first <- first[[1]]
      expect_gt(sum(!is.na(first)), 0)
    }
    factor <- 10^case$power
    got <- if (case$scaled == "response") {
      unit_call(case, y_factor = factor)
    } else {
      unit_call(case, w_factor = factor)
    }
    expect_same_windows(got$value, unscaled[[key]]$value, 1e-12, label)
    expect_identical(got$messages, unscaled[[key]]$messages,
                     label = paste(label, "| warnings"))
  }
})

test_that("a constant response is NA in every window, at any size", {
  x <- unit_fixture()$x[, c(1, 3)] # no missing cells: every window has its rows
  cases <- expand.grid(value = c(3, 3e-100, 3e100, 1 / 3, -2e100, 0),
                       weights = c("equal", "exponential"),
                       online = c(TRUE, FALSE), stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    label <- paste(names(case), case, sep = " = ", collapse = ", ")
    got <- warnings_of(glide_shap(x, rep(case$value, unit_n), unit_width,
                                    unit_weights(case$weights),
                                    online = case$online))
    expect_true(all(is.na(got$value)), label = label)
    expect_identical(got$messages, all_na_warning, label = label)
  }
  # without intercept only a zero response is constant; any other constant
  # has an R-squared
  for (online in c(TRUE, FALSE)) {
    zero <- warnings_of(glide_shap(x, rep(0, unit_n), unit_width,
                                     intercept = FALSE, online = online))
    expect_true(all(is.na(zero$value)), label = paste("zero, online", online))
    expect_identical(zero$messages, sub("constant in every window",
                                        "zero in every window", all_na_warning))
    for (value in c(3e-100, 3, 3e100)) {
      label <- paste("intercept FALSE, value", value, "online", online)
      got <- glide_shap(x, rep(value, unit_n), unit_width,
                        intercept = FALSE, online = online)
      expect_false(anyNA(got[unit_width:unit_n, ]), label = label)
    }
  }
})

test_that("a response constant in some windows is NA in exactly those", {
  d <- unit_fixture()
  # no missing cells, so that only the constant run takes windows out
  x <- d$x[, c(1, 3)]
  y <- d$y[, 2]
  flat <- 101:200
  y[flat] <- 1 / 3
  row <- seq_len(unit_n)
  inside <- row >= min(flat) + unit_width - 1 & row <= max(flat)
  expected <- matrix(row < unit_width | inside, unit_n, 2)
  cases <- expand.grid(power = c(-100, -9, 0, 9, 100),
                       weights = c("equal", "exponential"),
                       online = c(TRUE, FALSE), stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    label <- paste(names(case), case, sep = " = ", collapse = ", ")
    expect_warning(
      got <- glide_shap(x, y * 10^case$power, unit_width,
                        unit_weights(case$weights), online = case$online),
      paste("51 of 251 windows with enough complete rows are NA because the",
            "regressors are collinear or the response is constant in them:",
            "the response is constant in 51 of them"),
      fixed = TRUE)
    expect_identical(is.na(got), expected, label = label)
  }
})

test_that("a regressor times a power of ten gives the same windows", {
  d <- unit_fixture()
  cases <- expand.grid(power = c(-150, -50, -9, 9, 50, 150), column = 1:3,
                       intercept = c(TRUE, FALSE), online = c(TRUE, FALSE),
                       stringsAsFactors = FALSE)
  unscaled <- list()
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    label <- paste(names(case), case, sep = " = ", collapse = ", ")
    key <- paste(case$intercept, case$online)
    if (is.null(unscaled[[key]])) {
      unscaled[[key]] <- glide_shap(d$x, d$y, unit_width,
                                    intercept = case$intercept,
                                    online = case$online)
    }
    x <- d$x
    x[, case$column] <- x[, case$column] * 10^case$power
    got <- glide_shap(x, d$y, unit_width, intercept = case$intercept,
                      online = case$online)
    expect_same_windows(got, unscaled[[key]], 1e-12, label)
  }
})
