#include "run/run.h"

#include <Rcpp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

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

// The setting is read at every parallel section (RcppParallel's own
// sections, which the package once ran on, each went wrong their own way
// out of range: another count without a word, the work of threads they
// could not start left undone, or R aborted). Refused before any work;
// every routine asks here, R does not ask again.
void check_thread_setting() {
  if (thread_setting() >= 0) return;
  Rcpp::stop("the environment variable RCPP_PARALLEL_NUM_THREADS is \"%s\", "
             "but it must be a whole number of threads from 1 to %d: set it "
             "with RcppParallel::setThreadOptions(numThreads = ), or unset it "
             "for the default",
             std::getenv("RCPP_PARALLEL_NUM_THREADS"), k_max_threads);
}

// Threads a parallel section runs on, for cutting the work into tasks.
int thread_count() {
  const long setting = thread_setting();
  if (setting > 0) return static_cast<int>(setting);
  const long hardware = static_cast<long>(std::thread::hardware_concurrency());
  return static_cast<int>(std::min(k_max_threads, std::max(1L, hardware)));
}

namespace {

// The threads that run the parallel sections, started with the first section
// that needs them and kept from one section to the next, so that the R thread
// stays free to look for R's interrupts and time limits while a section runs
// (RcppParallel's parallelFor() returns only when every task is done, and the
// thread that calls it works on the tasks too), and a call of many short
// sections (a run of windows is a few) starts no thread of its own for each.
// The tasks are handed out from a shared counter, a share of what is left at
// a time, so that unequal tasks even out. Whatever a task throws is kept and
// thrown again on the R thread.
class SectionPool {
 public:
  SectionPool() : owner_(getpid()) {}
  SectionPool(const SectionPool&) = delete;
  SectionPool& operator=(const SectionPool&) = delete;

  ~SectionPool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    section_posted_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // A process forked from R while the pool was up has none of its threads.
  bool owned_by_this_process() const { return owner_ == getpid(); }

  // Starts worker over the tasks [begin, end) on n_threads of the pool's
  // threads. R thread only, with no section running.
  void start(RcppParallel::Worker& worker, std::size_t begin, std::size_t end,
             int n_threads) {
    while (static_cast<int>(threads_.size()) < n_threads) {
      const int index = static_cast<int>(threads_.size());
      threads_.emplace_back([this, index] { serve(index); });
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    worker_ = &worker;
    next_.store(begin);
    end_ = end;
    participants_ = n_threads;
    running_ = n_threads;
    failure_ = nullptr;
    ++generation_;
    section_posted_.notify_all();
  }

  // Whether the section is done, after waiting for it up to `seconds`.
  bool wait_for(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return section_done_.wait_for(lock,
                                  std::chrono::duration<double>(seconds),
                                  [this] { return running_ == 0; });
  }

  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    section_done_.wait(lock, [this] { return running_ == 0; });
  }

  // Throws what a task of the finished section threw.
  void rethrow_failure() {
    std::exception_ptr failure;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      std::swap(failure, failure_);
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  void serve(int index) {
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      section_posted_.wait(lock, [&] {
        return closing_ || (generation_ != seen && index < participants_);
      });
      if (closing_) return;
      seen = generation_;
      lock.unlock();
      std::exception_ptr failure;
      try {
        run_tasks();
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure && !failure_) failure_ = failure;
      if (--running_ == 0) section_done_.notify_all();
    }
  }

  void run_tasks() {
    std::size_t first;
    std::size_t last;
    while (claim(first, last)) (*worker_)(first, last);
  }

  // The next tasks [first, last): half of what is left over the threads, at
  // least one.
  bool claim(std::size_t& first, std::size_t& last) {
    first = next_.load(std::memory_order_relaxed);
    for (;;) {
      if (first >= end_ || stop_requested()) return false;
      const std::size_t share =
          (end_ - first) / (2 * static_cast<std::size_t>(participants_));
      last = first + std::max<std::size_t>(1, share);
      if (next_.compare_exchange_weak(first, last)) return true;
    }
  }

  const pid_t owner_;
  std::mutex mutex_;
  std::condition_variable section_posted_;
  std::condition_variable section_done_;
  std::vector<std::thread> threads_;
  // The section being run; written under the mutex before it is posted.
  RcppParallel::Worker* worker_ = nullptr;
  std::atomic<std::size_t> next_{0};
  std::size_t end_ = 0;
  int participants_ = 0;
  int running_ = 0;
  unsigned long generation_ = 0;
  bool closing_ = false;
  std::exception_ptr failure_;
};

// Stops and frees the pool of the process that started it. In a process
// forked from it the pool's threads are gone and its lock may be in any
// state: there it is let go untouched, at exit as anywhere else.
struct PoolRelease {
  void operator()(SectionPool* pool) const {
    if (pool->owned_by_this_process()) std::default_delete<SectionPool>()(pool);
  }
};

std::unique_ptr<SectionPool, PoolRelease> g_pool;

SectionPool& section_pool() {
  if (g_pool && !g_pool->owned_by_this_process()) g_pool.reset();
  if (!g_pool) g_pool.reset(new SectionPool());
  return *g_pool;
}

// A section left by an exception on the R thread: the workers are told to
// stop, and the section is waited for before the exception goes on.
class SectionGuard {
 public:
  explicit SectionGuard(SectionPool& pool) : pool_(pool) {}
  ~SectionGuard() {
    if (done_) return;
    g_stop_requested.store(true);
    pool_.wait();
    g_stop_requested.store(false);
  }
  void done() { done_ = true; }

 private:
  SectionPool& pool_;
  bool done_ = false;
};

}  // namespace

void parallel_for(RcppParallel::Worker& worker, std::size_t begin,
                  std::size_t end) {
  g_stop_requested.store(false);
  if (begin >= end) return;
  SectionPool& pool = section_pool();
  const int n_threads = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(thread_count()),
                            end - begin));
  pool.start(worker, begin, end, n_threads);
  SectionGuard guard(pool);
  while (!pool.wait_for(k_poll_seconds)) check_r_events();
  guard.done();
  pool.rethrow_failure();
}

void stop_threads() { g_pool.reset(); }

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
