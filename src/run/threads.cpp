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
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace glide {

std::atomic<bool> g_stop_requested{false};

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

namespace {

// A parallel section on a thread of its own, so that the R thread stays free
// to look for R's interrupts and time limits while it runs: RcppParallel's
// parallelFor() returns only when every task is done, and the thread that
// calls it works on the tasks too. Whatever the section throws is kept and
// thrown again on the R thread.
class SectionThread {
 public:
  SectionThread(RcppParallel::Worker& worker, std::size_t begin,
                std::size_t end)
      : thread_([this, &worker, begin, end] {
          try {
            RcppParallel::parallelFor(begin, end, worker, 1, -1);
          } catch (...) {
            failure_ = std::current_exception();
          }
          const std::lock_guard<std::mutex> lock(mutex_);
          done_ = true;
          done_changed_.notify_one();
        }) {}

  // Told to stop, then waited for, when the R thread leaves by an exception.
  ~SectionThread() {
    if (!thread_.joinable()) return;
    g_stop_requested.store(true);
    thread_.join();
    g_stop_requested.store(false);
  }

  // Whether the section is done, after waiting for it up to `seconds`.
  bool wait_for(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [this] { return done_; });
  }

  void finish() {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::exception_ptr failure_;
  // last, so that it starts once the members it uses are there
  std::thread thread_;
};

}  // namespace

void parallel_for(RcppParallel::Worker& worker, std::size_t begin,
                  std::size_t end) {
  g_stop_requested.store(false);
  SectionThread section(worker, begin, end);
  while (!section.wait_for(k_poll_seconds)) check_r_events();
  section.finish();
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
