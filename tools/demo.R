# Shapley decomposition of the moving-window R-squared of DAX daily log
# returns on SMI, CAC and FTSE (datasets::EuStockMarkets, 1991-1998), over a
# 250-day window. Prints the last rows and the summary of the split, and
# draws the contributions over time to a PNG file. README.md shows what it
# prints; a test keeps the two the same.
library(tidewise)

out_dir <- Sys.getenv("TIDEWISE_DEMO_DIR", "demo-output")
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)

returns <- diff(log(datasets::EuStockMarkets))
width <- 250
shap <- glide_shap(DAX ~ SMI + CAC + FTSE, data = returns, width = width)
total <- rowSums(shap)

cat(sprintf("DAX daily log returns on SMI, CAC and FTSE, %d-day window\n", width))
cat("Contributions to R-squared, last rows (time in years):\n")
last <- tail(seq_along(total), 6)
last_rows <- cbind(as.matrix(shap)[last, ], "R-squared" = total[last])
rownames(last_rows) <- format(as.numeric(time(shap))[last], nsmall = 3)
print(round(last_rows, 4))
cat("\n")
print(summary(shap))

png_file <- file.path(out_dir, "eustocks-contributions.png")
png(png_file, width = 1000, height = 560, res = 110)
plot_contributions(shap, xlab = "Year",
                   main = sprintf("DAX on SMI, CAC and FTSE: Shapley split of the %d-day R-squared", width))
invisible(dev.off())
cat("\nPlot written to", png_file, "\n")
