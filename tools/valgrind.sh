#!/usr/bin/env bash
# Runs tools/valgrind.R under valgrind's memcheck against a private build of
# the package and fails when memcheck blames tidewise: an invalid read,
# write or free, a decision on uninitialised memory, or memory definitely
# lost, with a tidewise frame in its stack. R's own startup and exit show up
# in memcheck's totals too; tools/valgrind-report.R prints those as they are
# and keeps them apart. Everything goes to valgrind-output/.
set -euo pipefail
cd "$(dirname "$0")/.."
R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}
out=$PWD/valgrind-output
rm -rf "$out"
mkdir -p "$out/lib" "$out/pkg"

tar --exclude=./.git --exclude=./valgrind-output --exclude=./sanitize-output \
  --exclude=./demo-output --exclude='*.o' --exclude='*.so' --exclude='*.Rcheck' \
  --exclude='tidewise_*.tar.gz' -cf - . | tar -xf - -C "$out/pkg"
echo "building the package (log: $out/install.log)"
if ! MAKEFLAGS=-j"${JOBS:-2}" "$R" CMD INSTALL --no-multiarch -l "$out/lib" "$out/pkg" \
  >"$out/install.log" 2>&1; then
  tail -n 40 "$out/install.log"
  exit 1
fi

echo "tools/valgrind.R under memcheck (log: $out/memcheck.log)"
# Full source paths in the stacks let the report tell the package's frames
# from R's.
R_LIBS="$out/lib${R_LIBS:+:$R_LIBS}" RCPP_PARALLEL_NUM_THREADS=2 \
  "$R" -d "valgrind --leak-check=full --num-callers=40 --fullpath-after= --log-file=$out/memcheck.log" \
  --vanilla -f tools/valgrind.R >"$out/run.log" 2>&1 || {
  tail -n 40 "$out/run.log"
  exit 1
}
grep -q "valgrind script done" "$out/run.log"
"$RSCRIPT" tools/valgrind-report.R "$out/memcheck.log" "$out/pkg/src"
