#!/usr/bin/env bash
# Builds tidewise with AddressSanitizer and UndefinedBehaviorSanitizer into a
# private library, runs the test suite and a long fuzz run under them, and
# fails when a test fails or any sanitizer report was written. Everything,
# reports included, goes to sanitize-output/: ASan writes to logs/ there,
# UBSan into the run logs (tests.log, fuzz.log).
#
# Environment: TIDEWISE_FUZZ_CALLS (distinct calls per fuzz seed, default
# 500; each runs three times), TIDEWISE_SANITIZE_RSS_MB (ASan's memory bound
# per process, default 6000), TIDEWISE_SANITIZE_HALT (1, the default: a UBSan
# report stops its process; 0: the run goes on and collects every report of
# the main sessions, but those of child sessions are then lost).
set -euo pipefail
cd "$(dirname "$0")/.."
R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}
out=$PWD/sanitize-output
rm -rf "$out"
mkdir -p "$out/lib" "$out/logs" "$out/pkg"

# Build from a copy without object files: objects left by an ordinary build
# would be linked in uninstrumented.
tar --exclude=./.git --exclude=./sanitize-output --exclude=./valgrind-output \
  --exclude=./demo-output --exclude='*.o' --exclude='*.so' \
  --exclude='*.Rcheck' --exclude='tidewise_*.tar.gz' \
  -cf - . | tar -xf - -C "$out/pkg"
export R_MAKEVARS_USER=$PWD/tools/sanitize.mk
echo "building the instrumented package (log: $out/install.log)"
# The library cannot be loaded without the sanitizer runtimes preloaded, so
# the install skips its load test; the test suite loads it below.
if ! MAKEFLAGS=-j"${JOBS:-2}" "$R" CMD INSTALL --no-multiarch --no-test-load \
  -l "$out/lib" "$out/pkg" >"$out/install.log" 2>&1; then
  tail -n 40 "$out/install.log"
  exit 1
fi

cxx=$("$R" CMD config CXX | awk '{print $1}')
runtime() { readlink -f "$("$cxx" -print-file-name="$1")"; }
asan=$(runtime libasan.so)
ubsan=$(runtime libubsan.so)
for lib in "$asan" "$ubsan"; do
  if [ ! -f "$lib" ]; then
    echo "sanitizer runtime not found: $lib" >&2
    exit 1
  fi
done

# R's own allocations are still live at exit, so leak detection would only
# report R. ulimit -v cannot bound an ASan process (its shadow memory is
# reserved up front); hard_rss_limit_mb does. With the ASan runtime loaded,
# UBSan ignores log_path and writes to standard error, so it stops the process
# at its first report (a child session of the tests then dies and fails its
# test) and the output of each run is searched as well as ASan's log files.
run_instrumented() {
  local log=$1
  shift
  LD_PRELOAD="$asan $ubsan" \
  ASAN_OPTIONS="detect_leaks=0:hard_rss_limit_mb=${TIDEWISE_SANITIZE_RSS_MB:-6000}:log_path=$out/logs/asan:allow_addr2line=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=${TIDEWISE_SANITIZE_HALT:-1}:allow_addr2line=1" \
  R_LIBS="$out/lib${R_LIBS:+:$R_LIBS}" \
  RCPP_PARALLEL_NUM_THREADS=2 TESTTHAT_MAX_FAILS=Inf \
    "$@" 2>&1 | tee "$out/$log"
  return "${PIPESTATUS[0]}"
}

status=0
echo "test suite under the sanitizers"
run_instrumented tests.log "$RSCRIPT" tools/run-tests.R || status=1
echo "fuzz run under the sanitizers"
# Resident memory says nothing under ASan's allocator; R's heap still does.
run_instrumented fuzz.log "$RSCRIPT" tests/testthat/fuzz/fuzz-calls.R \
  --calls "${TIDEWISE_FUZZ_CALLS:-500}" --seeds 1,2,3 --rss-tolerance-mib Inf ||
  status=1

pattern='runtime error:|ERROR: AddressSanitizer|SUMMARY: (AddressSanitizer|UndefinedBehaviorSanitizer)'
reports=$(find "$out/logs" -type f | sort)
if [ -n "$reports" ] || grep -Eq "$pattern" "$out/tests.log" "$out/fuzz.log"; then
  echo "sanitizer reports:"
  grep -En "$pattern" "$out/tests.log" "$out/fuzz.log" || true
  for f in $reports; do
    echo "== $f"
    cat "$f"
  done
  status=1
else
  echo "no sanitizer reports"
fi
exit "$status"
