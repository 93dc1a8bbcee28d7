# Shapley decomposition of the moving-window R-squared of DAX daily log
# returns on SMI, CAC and FTSE (datasets::EuStockMarkets, 1991-1998), over a
# 250-day window. Prints the last rows and the mean contribution of each
# index, and draws the contributions over time to a PNG file.
library(tidewise)

out_dir <- Sys.getenv("TIDEWISE_DEMO_DIR", "demo-output")
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)

returns <- diff(log(datasets::EuStockMarkets))
width <- 250
contributions <- glide_shap(x = returns[, c("SMI", "CAC", "FTSE")],
                            y = returns[, "DAX"], width = width)
total <- rowSums(contributions)

cat(sprintf("DAX daily log returns on SMI, CAC and FTSE, %d-day window\n", width))
cat("Contributions to R-squared, last rows (time in years):\n")
last <- tail(seq_along(total), 6)
last_rows <- cbind(as.matrix(contributions)[last, ], "R-squared" = total[last])
rownames(last_rows) <- format(as.numeric(time(contributions))[last], nsmall = 3)
print(round(last_rows, 4))
cat("\nMean contribution over the", sum(!is.na(total)), "full windows:\n")
print(round(colMeans(contributions, na.rm = TRUE), 4))
cat(sprintf("Mean R-squared: %.4f\n", mean(total, na.rm = TRUE)))

png_file <- file.path(out_dir, "eustocks-contributions.png")
png(png_file, width = 1000, height = 560, res = 110)
fitted <- !is.na(total)
times <- as.numeric(time(contributions))[fitted]
shares <- as.matrix(contributions)[fitted, , drop = FALSE]
colours <- c("#1b9e77", "#d95f02", "#7570b3")
plot(range(times), c(0, 1), type = "n",
     xlab = "Year", ylab = "Contribution to R-squared", xaxs = "i", yaxs = "i",
     main = sprintf("DAX on SMI, CAC and FTSE: Shapley split of the %d-day R-squared", width))
lower <- rep(0, length(times))
for (j in seq_len(ncol(shares))) {
  upper <- lower + shares[, j]
  polygon(c(times, rev(times)), c(upper, rev(lower)), col = colours[j], border = NA)
  lower <- upper
}
lines(times, total[fitted], lwd = 2)
legend("top", c(colnames(shares), "R-squared"), fill = c(colours, NA),
       border = c(rep("black", 3), NA), lty = c(NA, NA, NA, 1), lwd = c(NA, NA, NA, 2),
       horiz = TRUE, bty = "n")
invisible(dev.off())
cat("\nPlot written to", png_file, "\n")
