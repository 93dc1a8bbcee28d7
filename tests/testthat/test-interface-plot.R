# plot_contributions() draws every result form with its time axis, stacks positive contributions above zero and negative ones below, and `make demo` writes its PNG.

plot_fixture <- function(n = 40L, seed = 81) {
  set.seed(seed)
  x <- matrix(rnorm(n * 3), n, 3, dimnames = list(NULL, c("u", "v", "w")))
  y <- drop(x %*% c(1, -0.5, 0.3)) + rnorm(n)
  list(x = x, y = y, ym = cbind(first = y, second = rnorm(n)), n = n)
}

# Draws on a null device and returns what plot_contributions() returns.
draw <- function(...) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  plot_contributions(...)
}

test_that("every result form is drawn against its own time axis", {
  skip_if_not_installed("xts")
  skip_if_not_installed("zoo")
  fx <- plot_fixture()
  x_ts <- ts(fx$x, start = c(2010, 1), frequency = 12)
  days <- as.Date("2024-01-01") + seq_len(fx$n)
  stamps <- as.POSIXct("2024-01-01 10:00", tz = "Europe/Paris") + 60 * seq_len(fx$n)
  cases <- list(
    list(label = "matrix", result = glide_shap(fx$x, fx$y, 10), at = seq_len(fx$n)),
    list(label = "ts", result = glide_shap(x_ts, fx$y, 10), at = as.numeric(time(x_ts))),
    list(label = "xts, dates", result = glide_shap(xts::xts(fx$x, days), fx$y, 10),
         at = zoo::index(xts::xts(fx$x, days))),
    list(label = "xts, times", result = glide_shap(xts::xts(fx$x, stamps), fx$y, 10),
         at = zoo::index(xts::xts(fx$x, stamps))),
    list(label = "list, by name", result = glide_shap(fx$x, fx$ym, 10),
         response = "second", at = seq_len(fx$n)),
    list(label = "list, by number", result = glide_shap(x_ts, fx$ym, 10),
         response = 2, at = as.numeric(time(x_ts))),
    list(label = "one element of a list", result = glide_shap(fx$x, fx$ym, 10)[["first"]],
         at = seq_len(fx$n)),
    list(label = "R-squared of one regressor", result = glide_shap(fx$x[, 1], fx$ym, 10)[[1]],
         at = seq_len(fx$n))
  )
  for (cs in cases) {
    drawn <- draw(cs$result, response = if (is.null(cs$response)) 1 else cs$response)
    expect_identical(drawn$time, cs$at, label = cs$label)
    one <- if (is.list(cs$result)) cs$result[[cs$response]] else cs$result
    expect_identical(drawn$r_squared, unname(rowSums(matrix(unclass(one), fx$n))),
                     label = cs$label)
  }
  # an empty frame, and a word on why
  all_na <- suppressWarnings(glide_shap(fx$x, fx$y, 100))
  expect_warning(drawn <- draw(all_na),
                 paste("'result' is NA in every window, so the plot is empty;",
                       "the warning of the call that made it says why"),
                 fixed = TRUE)
  expect_identical(drawn$time, seq_len(fx$n))
  expect_true(all(is.na(drawn$r_squared)))
})

test_that("the colours are Okabe-Ito's, then viridis", {
  palette <- tidewise:::contribution_palette
  expect_identical(palette(3), c("#E69F00", "#56B4E9", "#009E73"))
  expect_length(unique(palette(8)), 8)
  expect_identical(palette(10), grDevices::hcl.colors(10, "viridis"))
})

test_that("positive contributions stack up from zero, negative ones down", {
  values <- rbind(c(0.3, -0.1, 0.2, -0.05),
                  c(NA, NA, NA, NA),
                  c(0, 0.4, 0, 0.1))
  colnames(values) <- c("a", "b", "c", "d")
  drawn <- draw(values, col = c("red", "green", "blue", "grey"), legend = FALSE)
  expect_equal(drawn$upper[1, ], c(0.3, 0, 0.5, -0.1), tolerance = 1e-15)
  expect_equal(drawn$lower[1, ], c(0, -0.1, 0.3, -0.15), tolerance = 1e-15)
  expect_true(all(is.na(drawn$upper[2, ])))
  expect_equal(drawn$upper[3, ], c(0, 0.4, 0.4, 0.5), tolerance = 1e-15)
  expect_equal(drawn$lower[3, ], c(0, 0, 0.4, 0.4), tolerance = 1e-15)
  expect_equal(drawn$r_squared, c(0.35, NA, 0.5), tolerance = 1e-15)
})

test_that("what cannot be drawn is refused with a message", {
  fx <- plot_fixture()
  listed <- glide_shap(fx$x, fx$ym, 10)
  cases <- list(
    list(args = list(listed, response = "third"),
         msg = "'response' must be the name or number of one element of 'result' (2 of them: first, second), not the string \"third\""),
    list(args = list(listed, response = 3),
         msg = "'response' must be the name or number of one element of 'result' (2 of them: first, second), not 3"),
    list(args = list(unname(listed), response = "first"),
         msg = "'response' must be the name or number of one element of 'result' (2 of them), not the string \"first\""),
    list(args = list(letters),
         msg = "plot_contributions() takes a result of glide_shap(), glide_shap_future(), glide_shap_boot(), glide_dominance(), glide_importance() or glide_lm(), not a character vector")
  )
  for (cs in cases) {
    got <- tryCatch({
      draw(cs$args[[1]], response = if (is.null(cs$args$response)) 1 else cs$args$response)
      NA_character_
    }, error = conditionMessage)
    expect_identical(got, cs$msg)
  }
})

test_that("the demo script writes its PNG", {
  demo <- testthat::test_path("..", "..", "tools", "demo.R")
  skip_if_not(file.exists(demo), "tools/demo.R is not part of the installed package")
  out_dir <- tempfile("demo")
  on.exit(unlink(out_dir, recursive = TRUE))
  lib_paths <- paste(.libPaths(), collapse = .Platform$path.sep)
  log <- system2(file.path(R.home("bin"), "Rscript"), shQuote(normalizePath(demo)),
                 env = c(paste0("TIDEWISE_DEMO_DIR=", shQuote(out_dir)),
                         paste0("R_LIBS=", shQuote(lib_paths))),
                 stdout = TRUE, stderr = TRUE)
  png_file <- file.path(out_dir, "eustocks-contributions.png")
  expect_true(file.exists(png_file), label = paste(log, collapse = "\n"))
  # a PNG signature, and more than an empty frame
  expect_identical(readBin(png_file, "raw", 8),
                   as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)))
  expect_gt(file.size(png_file), 20000)
})

test_that("sampled values are drawn as lines in bands of 1.96 standard errors", {
  skip_if_not_installed("xts")
  fx <- plot_fixture(n = 80)
  days <- as.Date("2024-01-01") + seq_len(80)
  set.seed(4)
  sampled <- glide_shap(xts::xts(fx$x, days), fx$y, 20, method = "sample")
  drawn <- draw(sampled)
  expect_named(drawn, c("time", "estimate", "lower", "upper"))
  expect_identical(drawn$time, zoo::index(sampled))
  se <- attr(sampled, "std.error")
  expect_equal(drawn$upper - drawn$estimate, 1.96 * se, ignore_attr = TRUE)
  expect_equal(drawn$estimate - drawn$lower, 1.96 * se, ignore_attr = TRUE)
  # stacked areas on request, and no bands without standard errors
  expect_named(draw(sampled, bands = FALSE), c("time", "lower", "upper", "r_squared"))
  expect_error(draw(glide_shap(fx$x, fx$y, 20), bands = TRUE),
               "bands = TRUE needs the standard errors of glide_shap(method = \"sample\") or the intervals of glide_shap_boot(): this result has neither",
               fixed = TRUE)
})

test_that("the title names the recorded response and the legend a vector regressor as written", {
  fx <- plot_fixture()
  seen <- new.env()
  suppressMessages({
    trace(graphics::legend, tracer = bquote({
      assign("keys", legend, envir = .(seen))
      assign("key_col", col, envir = .(seen))
    }), print = FALSE)
    trace(graphics::title, tracer = bquote(assign("main", main, envir = .(seen))),
          print = FALSE)
  })
  on.exit(suppressMessages({
    untrace(graphics::legend)
    untrace(graphics::title)
  }))
  u <- fx$x[, "u"]
  title_of <- function(response) {
    paste0("Contributions to the R-squared of ", response)
  }
  cases <- list(
    # columns picked by name go by that name
    list(result = glide_shap(u, fx$y, 10), main = title_of("y"), keys = "u"),
    list(result = glide_shap(fx$x[, "v"], fx$y, 10), main = title_of("y"),
         keys = "v"),
    list(result = glide_shap(fx$x[, 2], fx$y, 10), main = title_of("y"),
         keys = "fx$x[, 2]"),
    list(result = glide_shap(fx$x, fx$ym, 10), response = "second",
         main = title_of("second"), keys = c("u", "v", "w")),
    list(result = glide_shap(y ~ u + v, data = data.frame(fx$x, y = fx$y), width = 10),
         main = title_of("y"), keys = c("u", "v")),
    list(result = unclass(glide_shap(fx$x, fx$y, 10))[, 1:2],
         main = "Contributions to the moving-window R-squared", keys = c("u", "v"))
  )
  for (cs in cases) {
    draw(cs$result, response = if (is.null(cs$response)) 1 else cs$response)
    expect_identical(seen$main, cs$main)
    expect_identical(seen$keys, c(cs$keys, "R-squared"))
  }
  # each area's key has the area's colour, the same shape as the R-squared
  # key, so every label sits as close to its key
  draw(glide_shap(fx$x, fx$y, 10), col = c("red", "green", "blue"))
  expect_identical(seen$key_col, c("red", "green", "blue", "black"))
  # ten regressors: two rows of keys in smaller type
  layout <- tidewise:::legend_layout(11)
  expect_identical(c(layout$ncol, layout$rows), c(6, 2))
  expect_lt(layout$cex, 1)
})
