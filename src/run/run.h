#ifndef TIDEWISE_RUN_RUN_H
#define TIDEWISE_RUN_RUN_H

// How the work of a call is run: on how many threads, in which runs between
// which the R thread looks for an interrupt and shows progress, and how a
// failure on a worker thread, a user interrupt or a time limit reaches R.
// Every parallel section of the package starts in run_tasks().

#include "run/stop.h"

#include <Rcpp.h>
#include <RcppParallel/Common.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <new>
#include <string>

namespace glide {

// Refuses a RCPP_PARALLEL_NUM_THREADS that is set but not a whole number of
// threads from 1 to 1024, before any parallel section. R thread only.
void check_thread_setting();

// The threads RcppParallel will use, as it reads them: from 1 to 1024.
int thread_count();

// Below this much estimated work (about a millisecond of operations) a call
// runs on the R thread alone: starting a parallel section would cost more
// than it saves, and every section leaves some memory of the thread pool
// behind, which adds up over many small calls. The results are the same
// either way, since no task depends on how the work is split.
constexpr double k_serial_work = 1e6;

// RcppParallel's parallelFor over [begin, end), one task per grain, with the
// thread count it reads. Out of line, so that only its own source compiles
// the thread pool's headers. The section runs on a thread of its own while
// the R thread looks for an interrupt or a time limit every
// k_poll_seconds; when R has one to raise, the workers are told to stop
// (g_stop_requested), the section is waited for, and CallStopped is thrown.
void parallel_for(RcppParallel::Worker& worker, std::size_t begin,
                  std::size_t end);

// How often the R thread looks for an interrupt or a time limit while a
// parallel section runs, and at most between runs: R's look costs some tens
// of microseconds.
constexpr double k_poll_seconds = 0.05;

// Runs worker over the tasks [begin, end): through parallel_for(), or, for
// work small enough that no look for an interrupt is needed during it, on
// the calling thread alone. The results are the same either way, since no
// task depends on how the work is split.
template <typename Worker>
void run_tasks(Worker& worker, std::size_t begin, std::size_t end,
               bool serial = false) {
  if (serial) {
    worker(begin, end);
  } else {
    parallel_for(worker, begin, end);
  }
}

// A worker thread must never let an exception escape (that would terminate
// R); the first failure is kept and raised on the R thread after the
// parallel section.
class WorkerFailure {
 public:
  void record(const std::exception& e) noexcept { record(e.what()); }
  void record(const char* what) noexcept;
  // Raises the recorded failure, if any, as an R error. R thread only.
  void rethrow_if_failed() const;

 private:
  std::atomic<bool> failed_{false};
  std::string message_;
};

// A condition R raised while a call ran (a user interrupt; an error such as
// a time limit set with setTimeLimit()), caught where R raised it and
// carried as a C++ exception to the routine's entry, which raises it again
// once the frames of the computation have unwound (see
// tidewise::entry::computed()). R thread only.
class CallStopped : public std::exception {
 public:
  explicit CallStopped(SEXP condition);
  const char* what() const noexcept override;
  SEXP condition() const { return condition_; }
  bool is_interrupt() const { return interrupt_; }

 private:
  Rcpp::RObject condition_;
  bool interrupt_;
};

// What R_CheckUserInterrupt() does (a pending user interrupt, the time
// limits of setTimeLimit(), R's event loop), with the condition R raises
// there caught instead of jumping, and thrown as CallStopped. R thread only.
void check_r_events();

// Cuts a long computation into runs of a few tenths of a second, so that the
// R thread can look for a user interrupt and show progress between them,
// while short computations stay a single run. Work is counted in estimated
// operations; the rate is learnt from the runs already done. R thread only.
class RunPlanner {
 public:
  RunPlanner(double total_work, int n_threads, bool show_progress);
  ~RunPlanner();

  // How much work the next run should take.
  double next_run_work() const;
  // Records a finished run, updates the progress line and looks for an
  // interrupt or a time limit (check_events()).
  void finish_run(double work);
  // check_r_events() when k_poll_seconds have passed since the last look:
  // loops of the R thread call it after each small step.
  void check_events();

 private:
  using Clock = std::chrono::steady_clock;
  double seconds_since(Clock::time_point t) const;
  void show();

  double total_work_;
  double done_work_;
  double seconds_per_work_;
  bool show_progress_;
  bool shown_;
  Clock::time_point start_;
  Clock::time_point last_check_;
};

// Runs code that calls into R under R's unwind protection and returns its
// value. An R error raised inside, or a warning that options(warn = 2) or a
// calling handler turns into a jump, leaves this function as a C++ exception,
// so the C++ frames above it unwind and release what they hold; END_RCPP then
// resumes the jump. A C++ exception raised inside is carried across R's C
// frames and rethrown here. A jump still skips the frames inside `code`, so
// those frames must not own anything while R may jump. R thread only.
template <typename Code>
SEXP unwinding_r_jumps(Code&& code) {
  std::exception_ptr failure;
  const SEXP value = Rcpp::unwindProtect([&]() -> SEXP {
    try {
      return code();
    } catch (...) {
      failure = std::current_exception();
      return R_NilValue;
    }
  });
  if (failure) std::rethrow_exception(failure);
  return value;
}

// getOption("tidewise.progress", interactive()). R thread only.
bool progress_wanted();

// The one loop over the windows of a group of responses, for every
// consumer: windows [0, n) a run at a time through run(first, last), each
// run as many windows as the planner's next run of work holds (work_of(i)
// estimates window i), at least `fewest` (so that costly windows still
// spread over every thread) and at most `capacity` (what the statistics
// hold), with the planner's interrupt check and progress line after each.
// R thread only.
template <typename WorkOf, typename Run>
void run_windows(RunPlanner& planner, int n, int capacity, int fewest,
                 WorkOf&& work_of, Run&& run) {
  int first = 0;
  while (first < n) {
    const double run_work = planner.next_run_work();
    double taken = work_of(first);
    int last = first + 1;
    while (last < n && last - first < capacity &&
           (taken + work_of(last) <= run_work || last - first < fewest)) {
      taken += work_of(last++);
    }
    run(first, last);
    planner.finish_run(taken);
    first = last;
  }
}

// Raises "cannot allocate <size> Mb for <what>" as an R error. R thread only.
[[noreturn]] void fail_allocation(const char* what, double bytes);

// Returns make(), or raises fail_allocation(what, bytes) when memory runs
// out. R thread only.
template <typename Make>
auto allocated_or_fail(const char* what, double bytes, Make&& make)
    -> decltype(make()) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    fail_allocation(what, bytes);
  }
}

// Armadillo counts the elements of a matrix in an arma::uword, 32 bits here
// (window_stats.h checks it), which may hold no more than 2^32 - 1: window
// statistics of more elements (n rows of n_elements / n each, for p
// regressors and g responses) are refused up front as too large for one
// call. R thread only.
void check_stats_size(double n_elements, int n, int p, int g);

}  // namespace glide

#endif  // TIDEWISE_RUN_RUN_H
