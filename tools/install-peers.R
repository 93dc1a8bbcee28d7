# Installs the peers the tests and the benchmark compare the package with
# (`make peers`) into the private library TIDEWISE_PEER_LIB (by default
# ~/.cache/tidewise/peers), and does nothing when every one of them already
# loads. Their dependencies come from Debian where Debian has them
# (tools/install-deps.sh), the rest from CRAN into the same private library.
# rollRegres is archived on CRAN: it comes from the archive's tarball of its
# last version. Run from the repository root.

source(file.path("tests", "testthat", "helper-peers.R"))

peers <- c("relaimpo", "domir", "dominanceanalysis", "rollRegres")
archived <- c(rollRegres = "Archive/rollRegres/rollRegres_0.1.4.tar.gz")
# what relaimpo (survey, mitools, corpcor), dominanceanalysis (ggplot2) and
# rollRegres (checkmate, RcppArmadillo) need, as Debian builds them
debian <- c("r-cran-survey", "r-cran-mitools", "r-cran-corpcor",
            "r-cran-ggplot2", "r-cran-checkmate", "r-cran-rcpparmadillo")

lib <- peer_lib_dir()
present <- function() peers[vapply(peers, peer_available, TRUE)]
missing <- setdiff(peers, present())
if (!length(missing)) {
  cat("peers present:", paste(peers, collapse = ", "), "in", lib, "\n")
  quit(status = 0)
}

cat("installing", paste(missing, collapse = ", "), "into", lib, "\n")
if (system2(file.path("tools", "install-deps.sh"), debian) != 0) {
  stop("tools/install-deps.sh failed")
}
dir.create(lib, recursive = TRUE, showWarnings = FALSE)
# the private library first on the path: install.packages then fetches only
# what no library holds, and puts it there
.libPaths(c(lib, .libPaths()))
repos <- getOption("repos")
if (!length(repos) || any(repos %in% c("", "@CRAN@"))) {
  repos <- c(CRAN = "https://cloud.r-project.org")
}
from_cran <- setdiff(missing, names(archived))
if (length(from_cran)) {
  utils::install.packages(from_cran, lib = lib, repos = repos,
                          dependencies = NA, Ncpus = 2L)
}
for (package in intersect(missing, names(archived))) {
  url <- paste0(sub("/$", "", repos[[1]]), "/src/contrib/",
                archived[[package]])
  utils::install.packages(url, lib = lib, repos = NULL, type = "source")
}

still_missing <- setdiff(peers, present())
if (length(still_missing)) {
  stop("could not install ", paste(still_missing, collapse = ", "),
       " into ", lib)
}
cat("peers present:", paste(peers, collapse = ", "), "in", lib, "\n")
