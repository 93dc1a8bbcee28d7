# TRUE when this session runs with AddressSanitizer preloaded (make
# sanitize): its allocator keeps freed memory in quarantine, so resident
# memory says nothing about leaks, and ulimit -v cannot bound it.
asan_preloaded <- function() grepl("libasan", Sys.getenv("LD_PRELOAD"), fixed = TRUE)
