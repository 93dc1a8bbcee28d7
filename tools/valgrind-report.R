# Reads a memcheck log and sorts its records into those with a tidewise frame
# in the stack and the rest (R's own startup and exit). Prints memcheck's
# leak totals and every record of tidewise's; exits with status 1 when there
# is one.
#   Rscript tools/valgrind-report.R memcheck.log [src]
# src is the package's source folder that was built (default: src); its
# folders and top-level files are what the package's frames are told by.
args <- commandArgs(trailingOnly = TRUE)
log_file <- args[[1]]
src <- if (length(args) > 1) args[[2]] else "src"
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
# sources (shown with their full path), that is a file in one of the folders
# under src/ or at its top level; Armadillo and Rcpp headers alone do not
# count, as R's own code does not reach them. R's own sources live under
# src/ too (src/main, src/library, ...), hence the package's names. Headers
# found through -I. show as src/./<folder>/.
escape <- function(x) gsub("([][{}()+*^$|\\\\.?])", "\\\\\\1", x)
src_folders <- list.dirs(src, full.names = FALSE, recursive = FALSE)
src_files <- setdiff(list.files(src, pattern = "\\.(cpp|cc|c|h|hpp)$"), src_folders)
if (length(src_folders) + length(src_files) == 0) stop("no sources under ", src)
frame_pattern <- paste0(
  "tidewise\\.so|_tidewise_|/src/(\\./)*(",
  paste(c(paste0(escape(src_folders), "/"), paste0(escape(src_files), ":")),
        collapse = "|"),
  ")"
)
in_tidewise <- function(r) any(grepl(frame_pattern, r[-1]))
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
