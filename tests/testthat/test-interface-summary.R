# contribution_summary(): per regressor the mean contribution over the fitted
# windows and its share of the mean R-squared, the R-squared's range, windows
# fitted and why the others are not, for every result form; printed in one
# block per response.

# The summary's numbers of one response, worked out from the result.
expected_summary <- function(result) {
  values <- matrix(as.double(unclass(result)), NROW(result))
  fitted <- stats::complete.cases(values)
  r2 <- rowSums(values)[fitted]
  list(contribution = unname(colMeans(values[fitted, , drop = FALSE])),
       share = unname(colMeans(values[fitted, , drop = FALSE])) / mean(r2),
       fitted = sum(fitted), range = range(r2))
}

test_that("every result form is summarised from its fitted windows", {
  skip_if_not_installed("xts")
  fx <- index_fixture(seed = 41)
  days <- fx$frame$date
  stamps <- as.POSIXct("2021-01-04 09:00", tz = "UTC") + 3600 * 0:(fx$n - 1)
  holes <- fx$dax
  holes[c(25, 40)] <- NA
  cases <- list(
    list(label = "matrix", result = glide_shap(fx$x, fx$dax, 20), response = "dax"),
    list(label = "ts", result = glide_shap(ts(fx$x, frequency = 4), ts(holes, frequency = 4), 20,
                                           min_obs = 15),
         response = "ts(holes, frequency = 4)"),
    list(label = "xts, Date", result = glide_shap(xts::xts(fx$x, days), xts::xts(fx$dax, days), 20),
         response = "xts::xts(fx$dax, days)"),
    list(label = "xts, POSIXct",
         result = glide_shap(xts::xts(fx$x, stamps), xts::xts(fx$dax, stamps), 20),
         response = "xts::xts(fx$dax, stamps)"),
    list(label = "data frame with a Date index",
         result = glide_shap(DAX ~ SMI + CAC + FTSE, data = fx$frame, width = 20, index = "date"),
         response = "DAX"),
    list(label = "several responses",
         result = glide_shap(fx$x, cbind(DAX = fx$dax, other = holes), 20, min_obs = 15),
         response = c("DAX", "other"))
  )
  for (cs in cases) {
    expect_output(got <- contribution_summary(cs$result), "Shapley split")
    expect_s3_class(got, c("contribution_summary", "data.frame"))
    expect_named(got, c("response", "regressor", "contribution", "share"))
    parts <- if (is.list(cs$result)) cs$result else list(cs$result)
    responses <- attr(got, "responses")
    expect_identical(responses$response, cs$response, label = cs$label)
    for (k in seq_along(parts)) {
      want <- expected_summary(parts[[k]])
      rows <- got[got$response == cs$response[k], ]
      expect_identical(rows$regressor, c("SMI", "CAC", "FTSE"), label = cs$label)
      expect_equal(rows$contribution, want$contribution, tolerance = 1e-14, label = cs$label)
      expect_equal(rows$share, want$share, tolerance = 1e-14, label = cs$label)
      expect_equal(sum(rows$share), 1, tolerance = 1e-14, label = cs$label)
      expect_identical(responses$fitted[k], want$fitted, label = cs$label)
      expect_equal(c(responses$r.squared.min[k], responses$r.squared.max[k]), want$range,
                   tolerance = 1e-15, label = cs$label)
      # every window is fitted or has a reason
      reasons <- unlist(responses[k, c("short", "incomplete", "non.finite", "marked",
                                       "singular")])
      expect_identical(sum(reasons) + responses$fitted[k], as.integer(fx$n), label = cs$label)
    }
  }
})

test_that("the printed summary says how many windows were fitted and why the others were not", {
  set.seed(3)
  n <- 50
  x <- matrix(rnorm(n * 2), n, 2, dimnames = list(NULL, c("a", "b")))
  y <- drop(x %*% c(1, 0.5)) + rnorm(n)
  x[10:11, 1] <- NA
  y[30:32] <- NA
  x[20, 2] <- Inf
  x[40:50, 1] <- 1
  got <- suppressWarnings(glide_shap(x, y, 5, min_obs = 3, mark_na = TRUE,
                                     weights = 0.8^(4:0), singular = "na"))
  expect_identical(capture.output(contribution_summary(got)), c(
    "Shapley split of the moving-window R-squared of y",
    "50 windows of width 5 (weights: exponential, 0.8 per row back; min_obs: 3): 29 fitted, 21 not:",
    "  2 at the start, before a window holds 3 rows",
    "  3 with too few complete rows for a fit (NA in the regressors or the response)",
    "  5 holding Inf or -Inf",
    "  4 whose newest row has an NA (mark_na = TRUE)",
    "  7 with a singular fit: the regressors are collinear or the response is constant",
    "R-squared over the fitted windows: mean 0.739, from 0.0298 to 1",
    "",
    "  regressor  mean contribution  share of R-squared",
    "  a                      0.492               66.5%",
    "  b                      0.248               33.5%"))
  # the summary prints itself again, and a part of an xts result no longer
  # has the NA windows its record counts
  s <- capture.output(kept <- contribution_summary(got))
  expect_identical(capture.output(print(kept)), s)
  skip_if_not_installed("xts")
  days <- as.Date("2020-01-01") + 0:(n - 1)
  whole <- suppressWarnings(glide_shap(xts::xts(x, days), xts::xts(y, days), 5, min_obs = 3))
  part <- capture.output(contribution_summary(whole[1:30]))
  expect_identical(part[3], "  7 NA, for reasons the result does not record")
})

test_that("controls, sampled values, bootstrap estimates and dominance are summarised as their split", {
  fx <- index_fixture(seed = 41)
  controlled <- glide_shap(fx$x, fx$dax, 20, always = "FTSE")
  out <- capture.output(s <- contribution_summary(controlled))
  always <- attr(controlled, "r.squared.always")
  fitted <- !is.na(always)
  full <- rowSums(unclass(controlled)) + always
  expect_equal(sum(s$share) + mean(always[fitted]) / mean(full[fitted]), 1, tolerance = 1e-14)
  expect_match(out[5], "^of which the columns in 'always' explain 0\\.[0-9]+ \\([0-9.]+%\\)$")
  set.seed(2)
  sampled <- glide_shap(fx$x, fx$dax, 20, method = "sample")
  set.seed(2)
  boot <- glide_shap_boot(fx$x, fx$dax, 20, replicates = 5)
  plain <- glide_shap(fx$x, fx$dax, 20)
  kinds <- list(
    list(result = sampled, kind = "sampled", title = "Sampled Shapley split of the moving-window R-squared of dax"),
    list(result = boot, kind = "bootstrap", title = "Shapley split (the bootstrap's estimate) of the moving-window R-squared of dax"),
    list(result = list(first = boot, second = boot), kind = rep("bootstrap", 2),
         title = "Shapley split (the bootstrap's estimate) of the moving-window R-squared of dax"),
    list(result = glide_dominance(fx$x, fx$dax, 20), kind = "exact",
         title = "Shapley split of the moving-window R-squared of dax")
  )
  for (cs in kinds) {
    out <- capture.output(s <- contribution_summary(cs$result))
    expect_identical(attr(s, "responses")$kind, cs$kind)
    expect_identical(out[1], cs$title)
  }
  expect_output(boot_summary <- contribution_summary(boot))
  expect_equal(boot_summary$contribution, expected_summary(plain)$contribution,
               tolerance = 1e-14)
  expect_error(contribution_summary(list()),
               "'result' is an empty list: there is nothing to summarise", fixed = TRUE)
  expect_error(contribution_summary("DAX"),
               "contribution_summary() takes a result of glide_shap(), glide_shap_future(), glide_shap_boot() or glide_dominance(), not a character vector",
               fixed = TRUE)
})
