# The README shows what `make demo` prints: the demo's output, run here
# against the installed package, is the README's printed block line for line
# (the plot's path aside, which the run moves to a temporary folder).

readme_block <- function(readme, first_line) {
  lines <- readLines(readme, warn = FALSE)
  start <- which(lines == first_line)
  if (length(start) != 1) return(NULL)
  fence <- which(startsWith(lines, "```"))
  end <- min(fence[fence > start]) - 1
  lines[start:end]
}

test_that("the README's example output is what the demo prints", {
  root <- test_path("..", "..")
  readme <- file.path(root, "README.md")
  demo <- file.path(root, "tools", "demo.R")
  skip_if_not(file.exists(readme) && file.exists(demo),
              "the README and the demo are in the source checkout only")
  first <- "DAX daily log returns on SMI, CAC and FTSE, 250-day window"
  shown <- readme_block(readme, first)
  expect_false(is.null(shown))

  out_dir <- withr::local_tempdir()
  printed <- system2(file.path(R.home("bin"), "Rscript"), shQuote(demo),
                     stdout = TRUE, stderr = FALSE,
                     env = paste0("TIDEWISE_DEMO_DIR=", shQuote(out_dir)))
  expect_null(attr(printed, "status"))
  expect_true(file.exists(file.path(out_dir, "eustocks-contributions.png")))
  not_path <- function(x) sub(" +$", "", x[!startsWith(x, "Plot written to")])
  expect_identical(not_path(printed), not_path(shown))
})
