#ifndef TIDEWISE_SHAPLEY_SHAP_PROGRESS_H
#define TIDEWISE_SHAPLEY_SHAP_PROGRESS_H

#include <chrono>

namespace glide {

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
  // Records a finished run, updates the progress line and raises R's
  // interrupt (as a C++ exception, so the frames unwind) if the user asked.
  void finish_run(double work);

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
};

}  // namespace glide

#endif  // TIDEWISE_SHAPLEY_SHAP_PROGRESS_H
