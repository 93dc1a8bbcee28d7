#!/usr/bin/env bash
# Builds the pkgdown site (_pkgdown.yml) into site/: installs the package
# into a private library, site-lib/, and builds every page from that copy,
# so the library R uses otherwise is left alone. The install reuses the
# objects in src/ as `make install` does (drop-stale-objects.R first).
set -euo pipefail
cd "$(dirname "$0")/.."
R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}
lib=$PWD/site-lib
mkdir -p "$lib"

"$RSCRIPT" tools/drop-stale-objects.R
MAKEFLAGS=-j"${JOBS:-2}" "$R" CMD INSTALL --no-multiarch -l "$lib" .

# Examples and articles run with at most two threads.
R_LIBS="$lib${R_LIBS:+:$R_LIBS}" RCPP_PARALLEL_NUM_THREADS=2 \
  "$RSCRIPT" tools/site.R
