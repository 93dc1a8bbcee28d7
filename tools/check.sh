#!/usr/bin/env bash
# R CMD check of the built tarball, without the test suite (make test runs
# it), and without the PDF manual. Fails when the check reports an ERROR or
# a WARNING; NOTEs are printed and let through. Leaves tidewise_*.tar.gz and
# tidewise.Rcheck/ at the root (make clean removes them).
set -euo pipefail
cd "$(dirname "$0")/.."
R=${R:-R}
rm -rf tidewise_*.tar.gz tidewise.Rcheck

# R CMD build compiles nothing and leaves the objects in src/ out of the
# tarball, so a check does not cost the next install a full rebuild.
"$R" CMD build --no-manual .
tarball=$(ls tidewise_*.tar.gz)

# Suggested packages that are missing only skip what needs them. The check
# installs the package into tidewise.Rcheck/, compiling it from scratch.
status=0
_R_CHECK_FORCE_SUGGESTS_=false MAKEFLAGS=-j"${JOBS:-2}" \
  "$R" CMD check --no-manual --no-tests "$tarball" || status=$?

log=tidewise.Rcheck/00check.log
result=$(grep -E '^Status:' "$log" 2>/dev/null | tail -n 1 || true)
if [ -z "$result" ]; then
  echo "R CMD check ended without a status line (exit status $status)" >&2
  exit 1
fi
if [ "$status" -ne 0 ] || grep -Eq 'ERROR|WARNING' <<<"$result"; then
  echo "R CMD check failed: $result (details in $log)" >&2
  exit 1
fi
echo "R CMD check passed: $result"
