# The coverage of glide_shap_boot()'s 90 % intervals, run with `make
# coverage` from the repository root: over independent series of the
# Gaussian model of tests/testthat/helper-boot.R, the share of the last
# window's intervals (250 rows, 200 replicates) that cover the model's
# population split. Percentile and normal intervals are drawn on the same
# series, across independent and AR(1) rows, equal and decaying weights and
# blocks of 1, 8 and 12 rows, with the intervals' mean width. Then the
# change between two windows (contribution_change()) over series whose
# coefficients change at row 251 or stay: the windows ending at rows 250 and
# 500. The test suite keeps one small check per kind of interval; this is
# the study behind it.
#
# The table goes to standard output and, in a full run, into
# bench/README.md between its coverage markers.
#
# Environment variable, for shorter trial runs:
#   TIDEWISE_COVERAGE_SERIES  series per cell (default 1000, which knows a
#     cell to about +-1 percentage point); a run of fewer leaves
#     bench/README.md alone

if (!file.exists(file.path("tests", "testthat", "helper-boot.R"))) {
  stop("run the coverage study from the repository root (make coverage)")
}
suppressPackageStartupMessages(library(tidewise))
sys.source(file.path("tests", "testthat", "helper-boot.R"), envir = globalenv())

full_series <- 1000
series <- as.numeric(Sys.getenv("TIDEWISE_COVERAGE_SERIES", full_series))
replicates <- 200
readme <- file.path("bench", "README.md")
markers <- c("<!-- coverage table: written by bench/coverage.R -->",
             "<!-- end of the coverage table -->")
change_markers <- c("<!-- change table: written by bench/coverage.R -->",
                    "<!-- end of the change table -->")

designs <- expand.grid(p = c(3, 6), decay = c(1, 0.99), block = c(1, 8, 12),
                       phi = c(0, 0.5))
# blocks are for autocorrelated rows
designs <- designs[designs$phi > 0 | designs$block == 1, ]
designs <- designs[order(designs$phi, -designs$decay, designs$block,
                         designs$p), ]

coverage_cell <- function(g, type) {
  weights <- if (g$decay == 1) NULL else g$decay^(249:0)
  coverage_of(series, phi = g$phi, block = g$block, replicates = replicates,
              p = g$p, seed = 20261217, weights = weights, type = type)
}

table_row <- function(g) {
  percentile <- coverage_cell(g, "percentile")
  normal <- coverage_cell(g, "normal")
  sprintf("| %s | %d | %s | %d | %.3f | %.4f | %.3f | %.4f |",
          if (g$phi == 0) "independent" else "AR(1), 0.5", g$p,
          if (g$decay == 1) "equal" else "0.99^k", g$block,
          percentile, attr(percentile, "width"), normal, attr(normal, "width"))
}

# Replaces what lies between the markers of `path` with `lines`.
write_between_markers <- function(path, lines, markers) {
  text <- readLines(path)
  at <- match(markers, text)
  if (anyNA(at) || at[2] < at[1]) {
    stop(path, " has no coverage markers: the table above is not written")
  }
  writeLines(c(text[seq_len(at[1])], lines, text[at[2]:length(text)]), path)
}

heading <- c(
  sprintf(paste("From the run of %s (tidewise %s, %s series per cell,",
                "%d replicates):"),
          format(Sys.Date()), utils::packageVersion("tidewise"),
          format(series, big.mark = ","), replicates),
  "",
  "| rows | p | weights | block | percentile | width | normal | width |",
  "|---|---|---|---|---|---|---|---|")
cat(heading, sep = "\n")
rows <- character()
for (i in seq_len(nrow(designs))) {
  rows[i] <- table_row(designs[i, ])
  cat(rows[i], "\n", sep = "")
}

# The change between the windows ending at rows 250 and 500, p = 3: the
# coefficients stay, or their order turns round at row 251.
before <- c(0.6, 0.4, 0.2)
changes <- expand.grid(after = c("same", "reversed"), phi = c(0, 0.5),
                       stringsAsFactors = FALSE)
changes$block <- ifelse(changes$phi == 0, 1, 8)
change_row <- function(g) {
  after <- if (g$after == "same") before else rev(before)
  cover <- change_coverage_of(series, phi = g$phi, block = g$block,
                              replicates = replicates, before = before,
                              after = after, seed = 20261218)
  sprintf("| %s | %s | %d | %.3f | %.3f |",
          if (g$phi == 0) "independent" else "AR(1), 0.5",
          if (g$after == "same") "none" else "coefficients reversed",
          g$block, cover, attr(cover, "positive"))
}
change_heading <- c(
  "", "| rows | change at row 251 | block | coverage | mean share positive |",
  "|---|---|---|---|---|")
cat(change_heading, sep = "\n")
change_rows <- character()
for (i in seq_len(nrow(changes))) {
  change_rows[i] <- change_row(changes[i, ])
  cat(change_rows[i], "\n", sep = "")
}
if (series >= full_series) {
  write_between_markers(readme, c(heading, rows), markers)
  write_between_markers(readme, c(heading[1], change_heading, change_rows),
                        change_markers)
  cat("\nwritten into", readme, "\n")
}
