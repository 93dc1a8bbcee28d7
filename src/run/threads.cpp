#include "run/run.h"

#include <Rcpp.h>
// RcppParallel's matrix iterators derive from std::iterator, which C++17
// deprecates: their warning is the library's, not this code's.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
#include <RcppParallel.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace glide {

namespace {

// The most threads a call may ask for.
constexpr long k_max_threads = 1024;

// RCPP_PARALLEL_NUM_THREADS as a whole number from 1 to k_max_threads, 0
// when unset or empty, -1 when it is anything else.
long thread_setting() {
  const char* setting = std::getenv("RCPP_PARALLEL_NUM_THREADS");
  if (setting == nullptr || *setting == '\0') return 0;
  long value = 0;
  for (const char* c = setting; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    value = value * 10 + (*c - '0');
    if (value > k_max_threads) return -1;
  }
  return value >= 1 ? value : -1;
}

}  // namespace

// RcppParallel reads the setting at every parallel section, and out of range
// each backend goes wrong its own way: another count without a word, the
// work of threads it could not start left undone, or R aborted. Refused
// before any work; every routine asks here, R does not ask again.
void check_thread_setting() {
  if (thread_setting() >= 0) return;
  Rcpp::stop("the environment variable RCPP_PARALLEL_NUM_THREADS is \"%s\", "
             "but it must be a whole number of threads from 1 to %d: set it "
             "with RcppParallel::setThreadOptions(numThreads = ), or unset it "
             "for the default",
             std::getenv("RCPP_PARALLEL_NUM_THREADS"), k_max_threads);
}

// Threads RcppParallel will use, for cutting the work into tasks.
int thread_count() {
  const long setting = thread_setting();
  if (setting > 0) return static_cast<int>(setting);
  const long hardware = static_cast<long>(std::thread::hardware_concurrency());
  return static_cast<int>(std::min(k_max_threads, std::max(1L, hardware)));
}

void parallel_for(RcppParallel::Worker& worker, std::size_t begin,
                  std::size_t end) {
  RcppParallel::parallelFor(begin, end, worker, 1, -1);
}

void WorkerFailure::record(const char* what) noexcept {
  bool expected = false;
  if (!failed_.compare_exchange_strong(expected, true)) return;
  try {
    message_ = what;
  } catch (...) {
    // The flag alone still fails the call.
  }
}

void WorkerFailure::rethrow_if_failed() const {
  if (failed_.load()) Rcpp::stop(message_);
}

}  // namespace glide
