# One extreme or non-finite value leaves the online results equal to the per-window ones in every window, the windows after it included.

drift_n <- 400
drift_width <- 60
drift_min_obs <- 40 # below the width: a window holding a NaN row is still fitted
drift_row <- 200 # windows drift_row to drift_row + drift_width - 1 hold it

# Daily log returns: regressors with a common factor, responses linear in
# them plus noise, all on the scale of 0.01.
drift_fixture <- function(p) {
  set.seed(20240917 + p)
  common <- rnorm(drift_n, sd = 0.006)
  x <- common + matrix(rnorm(drift_n * p, sd = 0.01), drift_n, p)
  y <- sapply(1:3, function(k) {
    drop(x %*% seq(1, by = -0.4 * k, length.out = p)) +
      rnorm(drift_n, sd = 0.01)
  })
  list(x = x, y = y)
}

drift_weights <- function(kind) {
  if (kind == "equal") rep(1, drift_width) else 0.99^((drift_width - 1):0)
}

# The call of a case: x a plain vector (the R-squared series) or a matrix of
# p columns, one response or three, the outlier in one regressor (a different
# one from case to case) or in one response.
drift_call <- function(case, k) {
  p <- if (case$shape == "x vector") 1L else as.integer(sub("p = ", "", case$shape))
  d <- drift_fixture(p)
  x <- d$x
  y <- if (case$responses == 1) d$y[, 1] else d$y
  if (case$place == "regressor") {
    x[drift_row, 1 + k %% p] <- case$value
  } else if (is.matrix(y)) {
    y[drift_row, 2] <- case$value
  } else {
    y[drift_row] <- case$value
  }
  if (case$shape == "x vector") x <- drop(x)
  function(online) {
    suppressWarnings(glide_shap(x, y, drift_width, drift_weights(case$weights),
                                intercept = case$intercept,
                                min_obs = drift_min_obs, online = online))
  }
}

drift_cases <- expand.grid(
  value = c(1e4, 1e8, 1e20, 1e200, Inf, -Inf, NaN),
  place = c("regressor", "response"),
  weights = c("equal", "exponential"),
  shape = c("x vector", "p = 1", "p = 3", "p = 10"),
  intercept = c(TRUE, FALSE),
  stringsAsFactors = FALSE
)
# one response and three in turn: with seven values first, every value meets
# both with every other axis
drift_cases$responses <- rep(c(1, 3), length.out = nrow(drift_cases))

test_that("online results equal the per-window ones around one extreme value", {
  for (k in seq_len(nrow(drift_cases))) {
    case <- drift_cases[k, ]
    label <- paste(names(case), case, sep = " = ", collapse = ", ")
    run <- drift_call(case, k)
    expect_same_windows(run(TRUE), run(FALSE), 1e-10, label)
  }
})

test_that("an infinite value makes exactly the windows holding it NA", {
  holding <- seq_len(drift_n) >= drift_row &
    seq_len(drift_n) < drift_row + drift_width
  too_short <- seq_len(drift_n) < drift_min_obs
  cases <- expand.grid(value = c(Inf, -Inf), place = c("regressor", "response"),
                       weights = c("equal", "exponential"), responses = c(1, 3),
                       online = c(TRUE, FALSE), stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    label <- paste(names(case), case, sep = " = ", collapse = ", ")
    run <- drift_call(cbind(case, shape = "p = 3", intercept = TRUE), k)
    got <- run(case$online)
    outputs <- if (is.list(got)) got else list(got)
    for (z in seq_along(outputs)) {
      # an infinite response takes only its own windows out
      hit <- case$place == "regressor" || length(outputs) == 1 || z == 2
      expected <- too_short | (hit & holding)
      wrong <- which(rowSums(is.na(outputs[[z]])) != 3 * expected)
      expect(length(wrong) == 0, sprintf(
        "%s | response %d: %d windows wrongly NA or fitted, the first %s",
        label, z, length(wrong), paste(head(wrong, 1))))
      # every window after the value has left is fitted
      after <- seq_len(drift_n) >= drift_row + drift_width
      expect_false(anyNA(outputs[[z]][after, ]),
                   label = paste(label, "| response", z, "after the value"))
    }
  }
})
