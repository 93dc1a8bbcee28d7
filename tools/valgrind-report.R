# Reads a memcheck log and sorts its records into those with a tidewise frame
# in the stack and the rest (R's own startup and exit). Prints memcheck's
# leak totals and every record of tidewise's; exits with status 1 when there
# is one.
#   Rscript tools/valgrind-report.R memcheck.log
log_file <- commandArgs(trailingOnly = TRUE)[[1]]
lines <- sub("^==[0-9]+== ?", "", readLines(log_file))

# Records are separated by blank lines; the first line says what it is.
starts <- which(lines != "" & c(TRUE, head(lines, -1) == ""))
ends <- c(tail(starts, -1) - 1, length(lines))
records <- Map(function(a, b) lines[a:b], starts, ends)
records <- Filter(function(r) length(r) > 1 && grepl("^ *(at|by) 0x", r[2]), records)

is_problem <- function(r) {
  grepl(paste("^Invalid (read|write|free)", "Mismatched free",
              "uninitialised", "definitely lost", "overlap",
              "Argument 'size' of function", sep = "|"), r[1])
}
# A frame of the package: its library, its registered routine, or its
# sources (shown with their full path); Armadillo and Rcpp headers alone
# do not count, as R's own code does not reach them.
in_tidewise <- function(r) {
  any(grepl("tidewise\\.so|_tidewise_|/src/(entry|shapley|driver|checks|window_fit|window_stats|attributes)/",
            r[-1]))
}
problems <- Filter(is_problem, records)
ours <- Filter(in_tidewise, problems)

summary_at <- grep("^(LEAK SUMMARY|ERROR SUMMARY|   definitely lost|   indirectly lost|     possibly lost)", lines)
cat("memcheck totals for the whole R session (R's own startup and exit included):\n")
cat(paste0("  ", trimws(lines[summary_at])), sep = "\n")
cat(sprintf("records with a tidewise frame: %d of %d problem records\n",
            length(ours), length(problems)))
if (length(ours) > 0) {
  for (r in ours) cat(r, "", sep = "\n")
  quit(status = 1)
}
others <- setdiff(problems, ours)
if (length(others) > 0) {
  cat("first lines of the other problem records (none in tidewise):\n")
  cat(paste0("  ", vapply(others, `[`, "", 1)), sep = "\n")
}
cat("valgrind: nothing in tidewise\n")
