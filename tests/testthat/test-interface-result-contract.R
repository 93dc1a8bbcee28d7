# Every kind of result works with every helper, or the helper refuses it by
# name; long tables give back the values; time indexes follow the input's
# class; the formula and matrix calls on the same data are identical().

all_returns <- diff(log(EuStockMarkets))
returns <- stats::ts(unclass(all_returns)[1:160, ], start = stats::start(all_returns),
                     frequency = stats::frequency(all_returns))
small <- function(f, ...) f(..., width = 60)

result_cases <- function() {
  list(
    split_matrix = small(glide_shap, unclass(returns)[, c("SMI", "CAC")],
                         unclass(returns)[, "DAX"]),
    split_ts = small(glide_shap, DAX ~ SMI + CAC, data = returns),
    split_xts = small(glide_shap, DAX ~ SMI + CAC,
                      data = xts::xts(unclass(returns),
                                      as.Date("2020-01-01") + 1:160)),
    split_list = small(glide_shap, cbind(DAX, FTSE) ~ SMI + CAC,
                       data = returns),
    players = small(glide_shap, DAX ~ SMI + CAC + FTSE, data = returns,
                    groups = list(alps = c("SMI", "CAC"))),
    sampled = withr::with_seed(1, small(glide_shap, DAX ~ SMI + CAC + FTSE,
                                        data = returns, method = "sample")),
    dominance = small(glide_dominance, DAX ~ SMI + CAC + FTSE, data = returns),
    boot = withr::with_seed(1, small(glide_shap_boot, DAX ~ SMI + CAC,
                                     data = returns, replicates = 20)),
    importance = small(glide_importance, DAX ~ SMI + CAC + FTSE,
                       data = returns, type = "last"),
    lm = small(glide_lm, DAX ~ SMI + CAC, data = returns),
    lm_list = small(glide_lm, cbind(DAX, FTSE) ~ SMI + CAC, data = returns)
  )
}

per_response_of <- function(result) {
  if (inherits(result, "glide_responses")) unclass(result) else list(result)
}

test_that("every result kind has a class, and print, summary, tidy, as.data.frame and plot work on it", {
  cases <- result_cases()
  classes <- c(split_matrix = "glide_split", split_ts = "glide_split",
               split_xts = "glide_split", split_list = "glide_responses",
               players = "glide_split", sampled = "glide_split",
               dominance = "glide_dominance", boot = "glide_boot",
               importance = "glide_importance",
               lm = "glide_lm", lm_list = "glide_responses")
  pdf(NULL)
  on.exit(grDevices::dev.off())
  for (name in names(cases)) {
    result <- cases[[name]]
    expect_s3_class(result, classes[[name]])
    expect_output(print(result), "windows", info = name)
    expect_s3_class(summary(result), "data.frame")
    long <- tidy_contributions(result)
    expect_identical(as.data.frame(result), long, info = name)
    expect_identical(generics::tidy(result), long, info = name)
    expect_gt(nrow(long), 0)
    glanced <- generics::glance(result)
    expect_identical(nrow(glanced), length(per_response_of(result)),
                     info = name)
    expect_silent(plot(result))
  }
})

test_that("the long tables give back the values they were made from", {
  cases <- result_cases()
  split <- cases$split_ts
  long <- tidy_contributions(split)
  expect_identical(matrix(long$contribution, nrow(split)),
                   unname(matrix(as.double(unclass(split)), nrow(split))))
  expect_identical(unique(long$response), "DAX")

  dominance <- cases$dominance
  long <- tidy_contributions(dominance)
  conditional <- long[long$statistic == "conditional", ]
  expect_identical(conditional$value, as.vector(dominance$conditional))
  complete <- long[long$statistic == "complete", ]
  expect_identical(complete$value, as.vector(dominance$complete))
  at <- complete[complete$player == "SMI" & complete$other == "CAC", ]
  expect_identical(at$value, as.vector(dominance$complete[, "SMI", "CAC"]))

  fit <- cases$lm
  long <- tidy_contributions(fit)
  expect_identical(long$estimate, as.vector(unclass(fit$coefficients)))
  expect_identical(long$std.error, as.vector(unclass(fit$std.error)))
  expect_identical(levels(long$term), c("(Intercept)", "SMI", "CAC"))

  both <- cases$lm_list
  expect_identical(unique(tidy_contributions(both)$response), c("DAX", "FTSE"))
})

test_that("helpers refuse what they have no meaning for, and say what they take", {
  fit <- small(glide_lm, DAX ~ SMI + CAC, data = returns)
  expect_error(contribution_summary(fit),
               paste("contribution_summary() takes a result of glide_shap(),",
                     "glide_shap_future(), glide_shap_boot(),",
                     "glide_dominance() or glide_importance(), not a result",
                     "of glide_lm(), which",
                     "has no split: use summary()"), fixed = TRUE)
  takes <- paste("takes a result of glide_shap(), glide_shap_future(),",
                 "glide_shap_boot(), glide_dominance(), glide_importance()",
                 "or glide_lm(), not")
  expect_error(tidy_contributions(list(a = 1)),
               paste("tidy_contributions()", takes, "a list"), fixed = TRUE)
  expect_error(tidy_contributions("DAX"),
               paste("tidy_contributions()", takes, "a character vector"),
               fixed = TRUE)
  expect_error(plot_contributions(data.frame(a = 1)),
               paste("plot_contributions()", takes, "a data frame"),
               fixed = TRUE)
})

test_that("the output's time index follows the input's class, not a leftover tsp", {
  days <- as.Date("2000-01-01") + seq_len(nrow(returns))
  # xts() keeps the "tsp" of the ts it was made from
  stale <- xts::xts(unclass(returns), days)
  expect_false(is.null(attr(stale, "tsp")))
  got <- small(glide_shap, DAX ~ SMI + CAC, data = stale)
  expect_s3_class(got, "xts")
  expect_identical(as.numeric(zoo::index(got)), as.numeric(days))
  expect_null(attr(got, "tsp"))
  by_matrix <- small(glide_shap, stale[, c("SMI", "CAC")], stale[, "DAX"])
  expect_identical(as.numeric(zoo::index(by_matrix)), as.numeric(days))

  plain <- small(glide_shap, unclass(returns)[, 2:3], unclass(returns)[, 1])
  expect_identical(class(plain), c("glide_split", "matrix", "array"))
  series <- small(glide_shap, returns[, 2:3], returns[, 1])
  expect_true(stats::is.ts(series))
  expect_identical(stats::tsp(series), stats::tsp(returns))
})

test_that("formula and matrix calls on the same data are identical", {
  cases <- list(
    list(small(glide_shap, DAX ~ SMI + CAC + FTSE, data = returns),
         small(glide_shap, returns[, c("SMI", "CAC", "FTSE")],
               returns[, "DAX"])),
    list(small(glide_shap, DAX ~ SMI, data = returns),
         small(glide_shap, returns[, "SMI"], returns[, "DAX"])),
    list(small(glide_lm, DAX ~ SMI + CAC, data = returns),
         small(glide_lm, returns[, c("SMI", "CAC")], returns[, "DAX"])),
    list(small(glide_dominance, DAX ~ SMI + CAC, data = returns),
         small(glide_dominance, returns[, c("SMI", "CAC")], returns[, "DAX"]))
  )
  for (k in seq_along(cases)) {
    expect_identical(cases[[k]][[1]], cases[[k]][[2]], info = k)
  }
  frame <- as.data.frame(unclass(returns))
  expect_identical(attr(small(glide_shap, frame[, 2:3], frame$DAX), "response"),
                   "DAX")
  expect_identical(attr(small(glide_shap, frame[, 2:3], frame[["DAX"]]),
                        "response"), "DAX")
})

test_that("a single regressor gives the same one-column form with and without intercept", {
  for (intercept in c(TRUE, FALSE)) {
    from_vector <- small(glide_shap, returns[, "SMI"], returns[, "DAX"],
                         intercept = intercept)
    from_column <- small(glide_shap, returns[, "SMI", drop = FALSE],
                         returns[, "DAX"], intercept = intercept)
    expect_identical(dim(from_vector), c(nrow(returns), 1L))
    expect_identical(colnames(from_vector), "SMI")
    expect_identical(from_vector, from_column)
    fit <- small(glide_lm, returns[, c("SMI", "CAC")], returns[, "DAX"],
                 intercept = intercept)
    r2 <- as.vector(unclass(fit$r.squared))
    one <- small(glide_shap, returns[, c("SMI", "CAC")], returns[, "DAX"],
                 intercept = intercept)
    expect_equal(rowSums(matrix(as.double(unclass(one)), ncol = 2)), r2,
                 tolerance = 1e-12)
  }
})

test_that("every result records its call, the multi-part ones on the list", {
  cases <- result_cases()
  for (name in c("dominance", "boot", "lm")) {
    record <- attributes(cases[[name]])[c("response", "regressors", "width",
                                          "weights", "min_obs")]
    expect_identical(record, list(response = "DAX",
                                  regressors = if (name == "dominance")
                                    c("SMI", "CAC", "FTSE") else c("SMI", "CAC"),
                                  width = 60L, weights = "equal",
                                  min_obs = 60L), info = name)
    expect_identical(sum(attr(cases[[name]], "na.windows")), 59L, info = name)
  }
  expect_identical(names(cases$lm), c("coefficients", "std.error", "r.squared"))
  expect_identical(attr(cases$lm$coefficients, "tsp"), stats::tsp(returns))
})

test_that("plots: a dominance plot is titled by its response, a lone fitted window is drawn", {
  dominance <- small(glide_dominance, DAX ~ SMI + CAC + FTSE, data = returns)
  pdf(NULL)
  on.exit(grDevices::dev.off())
  drawn <- plot_contributions(dominance)
  expect_identical(nrow(drawn$lower), nrow(returns))
  conditional <- plot_contributions(dominance, what = "conditional")
  expect_identical(dim(conditional$values), c(3L, 3L))
  expect_identical(conditional$values,
                   matrix(dominance$conditional[nrow(returns), , ], 3))
  complete <- plot_contributions(dominance, what = "complete",
                                 at = stats::time(returns)[100])
  expect_identical(complete$time, stats::time(returns)[100])
  expect_error(plot_contributions(dominance, what = "complete", at = 0),
               "'at' (0) is not a time or row number of the result",
               fixed = TRUE)

  lone <- small(glide_shap, DAX ~ SMI + CAC, data = returns[1:60, ])
  drawn <- plot_contributions(lone)
  expect_identical(sum(!is.na(drawn$r_squared)), 1L)

  bands <- plot_contributions(small(glide_lm, DAX ~ SMI + CAC, data = returns))
  expect_identical(colnames(bands$estimate), NULL)
  expect_identical(dim(bands$lower), c(nrow(returns), 3L))
})

test_that("online is left to the weights without a word, and an explicit TRUE still warns", {
  x <- returns[, c("SMI", "CAC")]
  y <- returns[, "DAX"]
  uneven <- c(rep(1, 30), rep(2, 30))
  expect_silent(quiet <- glide_shap(x, y, 60, uneven))
  expect_warning(loud <- glide_shap(x, y, 60, uneven, online = TRUE),
                 "'online' is only supported for equal or exponential decay 'weights'",
                 fixed = TRUE)
  expect_identical(quiet, loud)
  decay <- 0.98^(59:0)
  expect_identical(glide_shap(x, y, 60, decay),
                   glide_shap(x, y, 60, decay, online = TRUE))
  expect_identical(attr(glide_shap(x, y, 60, decay), "weights"),
                   "exponential, 0.98 per row back")
})
