# The peers the package is checked against, called as black boxes: relaimpo
# and domir in the tests, relaimpo in the benchmark; dominanceanalysis and
# rollRegres come with them. None is a dependency of the package. `make
# peers` (tools/install-peers.R) installs them into a private library,
# TIDEWISE_PEER_LIB (by default ~/.cache/tidewise/peers); nothing here
# installs anything, so a test run never reaches the network, and a test
# whose peer is missing is skipped with a message saying so.
# bench/bench.R and tools/install-peers.R source this file too, so nothing
# here may need testthat until a test calls skip_without_peer().

peer_lib_dir <- function() {
  path.expand(Sys.getenv("TIDEWISE_PEER_LIB", "~/.cache/tidewise/peers"))
}

# TRUE when a peer's namespace is loaded or loads, from the private library
# or from any library on the search path.
peer_available <- function(package) {
  isNamespaceLoaded(package) || peer_load(package, peer_lib_dir())
}

# Skips the calling test, naming the peer, unless it is available.
skip_without_peer <- function(package) {
  if (peer_available(package)) return(invisible(TRUE))
  testthat::skip(sprintf(
    "peer %s is not installed; `make peers` installs it into %s",
    package, peer_lib_dir()))
}

# Loads a namespace with the private library searched first, so that the
# dependencies installed beside it are found, then restores the search path:
# once loaded, a namespace and its imports stay loaded.
peer_load <- function(package, lib) {
  if (!dir.exists(file.path(lib, package))) {
    return(requireNamespace(package, quietly = TRUE))
  }
  old <- .libPaths()
  on.exit(.libPaths(old))
  .libPaths(c(lib, old))
  suppressPackageStartupMessages(requireNamespace(package, quietly = TRUE))
}

# relaimpo's LMG shares (calc.relimp, type "lmg", not normalised, so they add
# up to R-squared) for the windows ending at the rows in `at`, each fitted on
# its rows complete in y and every column of x, with the window's weights
# aligned to its newest row as glide_shap aligns them. An n x p matrix, NA
# outside `at` and where a window has fewer than min_obs complete rows.
peer_lmg_contrib <- function(x, y, width, weights = rep(1, width),
                             min_obs = width, at = seq_len(nrow(x))) {
  x <- as.matrix(x)
  y <- as.numeric(y)
  out <- matrix(NA_real_, nrow(x), ncol(x))
  complete <- !is.na(y) & rowSums(is.na(x)) == 0
  for (i in at) {
    rows <- max(1, i - width + 1):i
    w <- weights[length(weights) - (i - rows)]
    keep <- complete[rows]
    if (sum(keep) < min_obs) next
    data <- data.frame(y = y[rows[keep]], x[rows[keep], , drop = FALSE])
    shares <- relaimpo::calc.relimp(data, weights = w[keep], type = "lmg",
                                    rela = FALSE, rank = FALSE)
    out[i, ] <- shares@lmg
  }
  out
}
