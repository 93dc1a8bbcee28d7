# What glide_importance() returns: one type a glide_importance (a split that
# records its type), several a glide_measures list, each with the record of
# the call; the time index of the input; and print, summary, the long
# tables, glance and plot on both, with the measure named wherever it shows.

all_returns <- diff(log(EuStockMarkets))
returns <- stats::ts(unclass(all_returns)[1:200, ],
                     start = stats::start(all_returns),
                     frequency = stats::frequency(all_returns))

test_that("one type is a split that records its type, several a list by type", {
  one <- glide_importance(DAX ~ SMI + CAC, data = returns, width = 60,
                          type = "last")
  split <- glide_shap(DAX ~ SMI + CAC, data = returns, width = 60)
  expect_identical(class(one), c("glide_importance", class(split)))
  expect_identical(class(split)[1:2], c("glide_split", "mts"))
  expect_identical(attr(one, "type"), "last")
  expect_identical(attr(one, "undefined"), 0L)
  expect_identical(attributes(one)[tidewise:::record_names],
                   attributes(split)[tidewise:::record_names])
  expect_identical(stats::tsp(one), stats::tsp(split))

  several <- glide_importance(DAX ~ SMI + CAC, data = returns, width = 60,
                              type = c("first", "last"))
  expect_s3_class(several, "glide_measures")
  expect_identical(names(several), c("first", "last"))
  expect_identical(several$last, one)
  expect_identical(attr(several, "response"), "DAX")

  by_matrix <- glide_importance(returns[, c("SMI", "CAC")], returns[, "DAX"],
                                60, type = c("first", "last"))
  expect_identical(by_matrix, several)

  days <- as.Date("2001-01-01") + seq_len(nrow(returns))
  series <- xts::xts(unclass(returns), days)
  timed <- glide_importance(DAX ~ SMI + CAC, data = series, width = 60,
                            type = "car")
  expect_s3_class(timed, "xts")
  expect_identical(as.numeric(zoo::index(timed)), as.numeric(days))
})

test_that("print, summary, the long tables, glance and plot name the measure", {
  several <- glide_importance(cbind(DAX, FTSE) ~ SMI + CAC, data = returns,
                              width = 60, type = c("lmg", "first", "pratt"))
  expect_s3_class(several, "glide_responses")
  expect_output(print(several$DAX$first), paste(
    "Relative importance in the moving-window R-squared, type \"first\":",
    "each regressor's R-squared alone"), fixed = TRUE)
  expect_output(print(several$DAX), "by 3 measures: lmg, first, pratt",
                fixed = TRUE)

  s <- summary(several)
  expect_identical(unique(s$type), c("lmg", "first", "pratt"))
  responses <- attr(s, "responses")
  expect_identical(responses$type, rep(c("lmg", "first", "pratt"), 2))
  expect_identical(responses$response, rep(c("DAX", "FTSE"), each = 3))
  expect_identical(responses$undefined, c(0L, 0L, 0L, 0L, 0L, 0L))
  printed <- capture.output(print(s))
  expect_true(any(grepl("mean value", printed, fixed = TRUE)))
  expect_identical(sum(grepl("^Relative importance", printed)), 6L)
  expect_identical(generics::glance(several), responses)

  long <- tidy_contributions(several)
  expect_identical(as.data.frame(several), long)
  expect_identical(generics::tidy(several), long)
  expect_identical(names(long), c("time", "response", "type", "regressor",
                                  "contribution", "r.squared"))
  first <- long[long$response == "FTSE" & long$type == "first", ]
  values <- several$FTSE$first
  expect_identical(first$contribution, as.vector(unclass(values)))
  expect_identical(first$r.squared, rep(attr(values, "r.squared"), 2))
  # the split's contributions add up to the R-squared the others carry
  lmg <- long[long$response == "DAX" & long$type == "lmg", ]
  expect_equal(lmg$r.squared, rep(attr(several$DAX$first, "r.squared"), 2),
               tolerance = 1e-12)

  pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(several))
  expect_silent(plot(several, response = "FTSE", type = "first"))
  drawn <- plot_contributions(several$DAX, type = "first")
  expect_identical(drawn$r_squared, attr(several$DAX$first, "r.squared"))
  expect_silent(plot(several$DAX$pratt))
  expect_error(plot(several$DAX, type = "car"),
               paste("'type' must be one of the measures of 'result' (lmg,",
                     "first, pratt), not the string \"car\""), fixed = TRUE)
  expect_error(plot(several$DAX$lmg, type = "first"),
               paste("'type' picks one measure of a result of",
                     "glide_importance() with several types; this result",
                     "has only \"lmg\""), fixed = TRUE)
  expect_error(plot(glide_shap(DAX ~ SMI, data = returns, width = 60),
                    type = "first"),
               paste("'type' picks one measure of a result of",
                     "glide_importance() with several types; this result",
                     "has none"), fixed = TRUE)
})

test_that("the controls' R-squared comes with the measures over them", {
  got <- glide_importance(DAX ~ SMI + CAC + FTSE, data = returns, width = 60,
                          type = c("lmg", "first"), always = "FTSE")
  s <- attr(summary(got), "responses")
  expect_equal(s$always.mean[1], s$always.mean[2], tolerance = 1e-12)
  expect_equal(s$r.squared.mean[1], s$r.squared.mean[2], tolerance = 1e-12)
  long <- tidy_contributions(got)
  expect_equal(long$r.squared[long$type == "lmg"],
               long$r.squared[long$type == "first"], tolerance = 1e-12)
})
