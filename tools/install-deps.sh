#!/usr/bin/env bash
# Installs the Debian packages the package needs to build, test and run its
# demo, when any of them is missing. Needs root (apt-get).
set -euo pipefail
packages="r-base-dev r-cran-rcpp r-cran-rcpparmadillo r-cran-rcppparallel r-cran-xts r-cran-zoo r-cran-testthat r-cran-future r-cran-future.apply r-cran-generics r-cran-knitr r-cran-rmarkdown pandoc $*"
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
fi
