#ifndef TIDEWISE_DRIVER_LM_RESPONSES_H
#define TIDEWISE_DRIVER_LM_RESPONSES_H

#include "checks/checks.h"

#include <vector>

namespace glide {

// The data of one call, read in place: p regressors and q responses, each a
// run of n doubles (the columns of R matrices, or R vectors).
struct LmColumns {
  const double* x;
  int p;
  const double* y;
  int q;
  int n;
};

// How every window of a call is fitted. `online_stats` asks for the running
// sums, which the caller has found the weights to allow. `scalar_regressor`
// fits a single regressor given as a vector without intercept as the
// scalar problem y / x; otherwise it is a one-column matrix. `show_progress` shows a progress line on long calls.
struct LmFitOptions : WindowOptions {
  LmFitOptions(const WindowOptions& window, bool online_stats,
               bool scalar_regressor, bool show_progress)
      : WindowOptions(window), online_stats(online_stats),
        scalar_regressor(scalar_regressor), show_progress(show_progress) {}

  bool online_stats;
  bool scalar_regressor;
  bool show_progress;
};
// Where the results of one response go: n x (p + intercept) coefficients and
// standard errors, column-major, and n R-squared values. Null coefficients
// and standard errors are not kept. Every cell is written.
struct LmTargets {
  double* coefficients;
  double* std_error;
  double* r_squared;
  // why each window has no coefficients (NaReason), 0 where it has them;
  // null when not kept
  double* why_na = nullptr;
  // 1 where the window is fitted without some of its columns (dependent
  // ones dropped: NA coefficients beside an R-squared), 0 elsewhere; null
  // when not kept
  double* dropped = nullptr;
};

// The moving-window weighted least-squares fit of each response on the
// regressors, one window ending at every row. Responses that miss the same
// rows share one pass of window statistics, in which the regressors' pairs
// are computed once and each response is paired with the regressors and
// itself only; the regression of each response then reads its own pairs.
// Runs on the R thread, in runs between which it looks for a user interrupt
// and shows progress; raises an Rcpp exception when memory runs out, a worker
// fails or the user interrupts.
void fit_by_response(const LmColumns& data, const LmFitOptions& options,
                     const std::vector<LmTargets>& targets);

}  // namespace glide

#endif  // TIDEWISE_DRIVER_LM_RESPONSES_H
