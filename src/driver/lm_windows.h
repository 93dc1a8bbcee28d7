#ifndef TIDEWISE_DRIVER_LM_WINDOWS_H
#define TIDEWISE_DRIVER_LM_WINDOWS_H

#include "driver/lm_responses.h"
#include "run/run.h"
#include "window_fit/window_accuracy.h"
#include "window_fit/window_fit.h"
#include "window_fit/window_rows.h"
#include "window_stats/exact_scale.h"
#include "window_stats/window_stats.h"

#include <RcppParallel/Common.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace glide {

// The fits of every window of a run, for the responses of one group: per
// window, the regressors' system factored once and each response solved on
// it, from the statistics the group keeps (pairs laid out by
// PairLayout::regressors_and_responses), straight into the results. The
// windows of a run are cut into slices, one task each; a slice owns its
// workspace, so the tasks share nothing they write.
class GlideLmWindows : public RcppParallel::Worker {
 public:
  // stats of p regressors and the group's responses, whose results go to
  // targets (one per response of the group, in order) of n_rows rows.
  GlideLmWindows(WindowStats& stats, int p, bool intercept,
                 bool scalar_regressor, bool drop_dependent,
                 std::vector<LmTargets> targets, int n_rows, int n_slices);

  // Where the reasons of windows without coefficients are found, for
  // targets that keep them (LmTargets::why_na).
  void set_na_reasons(const NaReasons* reasons) { na_reasons = reasons; }
  // Sets the run of windows [first, last) the next parallel section covers.
  void set_run(int first, int last);
  // The exponents e of the powers of two 2^e the data were scaled by before
  // the statistics: the p regressors, then the group's responses.
  void set_data_exponents(std::vector<int> exponents) {
    data_exponents = std::move(exponents);
    any_data_exponent = false;
    for (int e : data_exponents) any_data_exponent = any_data_exponent || e != 0;
  }
  // The windows' rows, for windows too ill-conditioned to be fitted from
  // their statistics.
  void set_rows(const WindowRows* window_rows) { rows = window_rows; }
  // The data the statistics were computed from, for windows whose sums must
  // be formed again on powers of two of their own (rescale_windows(), taken
  // here window by window in the slices rather than in a pass of its own).
  void set_rescaling(const DataColumns* data, const WindowOptions* opt,
                     const arma::uvec* any_na) {
    rescale_data = data;
    rescale_opt = opt;
    rescale_any_na = any_na;
  }
  // Whether windows are fitted four at a time where they can be
  // (LaneFactoredSystem; results the same to the bit), for systems of up to
  // k_most_lane_columns regressors. Set on the R thread.
  void set_lanes(bool wanted);
  void operator()(std::size_t begin, std::size_t end);
  void rethrow_if_failed() const { failure.rethrow_if_failed(); }

  int n_slices() const { return static_cast<int>(workspaces.size()); }

 private:
  // Four windows' systems and fits side by side (fit_four()): each array
  // interleaved, element k of window l at 4 k + l.
  struct FourWindows {
    explicit FourWindows(int p);
    LaneFactoredSystem system;
    std::vector<double> S;
    std::vector<double> scale;
    std::vector<double> x_mean;
    std::vector<double> norm2;
    std::vector<double> s;
    std::vector<double> b;
    std::vector<double> Sb;
  };

  struct Workspace {
    Workspace(int p, int n_coefficients);
    FactoredSystem system;
    std::vector<double> S;
    std::vector<double> norm2;
    std::vector<double> x_mean;
    std::vector<double> s;
    std::vector<double> b;
    std::vector<double> Sb;
    // the intercept's variance factor 1 / sum_w + x_mean' S^-1 x_mean
    double intercept_form = 0.0;
    // where the results of a response go when the caller keeps none
    std::vector<double> spare_coefficients;
    std::vector<double> spare_errors;
    arma::mat C;
    arma::vec x_mean_exact;
    std::vector<int> columns;
    std::vector<double> rows;
    // the responses of the window being fitted found ill-conditioned
    std::vector<int> ill_conditioned;
    std::vector<double> row_means;
    // four windows' systems and fits side by side, where fit_four() runs
    std::unique_ptr<FourWindows> four;
  };

  bool rescaled_if_needed(int i);
  void window(int i, Workspace& ws);
  bool regressor_system(int w, double* S, double* x_mean, double* norm2,
                        std::size_t stride) const;
  void fit_window(int i, Workspace& ws);
  bool fit_four(int i, Workspace& ws);
  template <typename InverseDiagonal>
  void write_fit(const FitRow& out, const double* b, std::size_t b_stride,
                 double y_mean, double fitted_mean, double explained,
                 double s_yy, double n_obs, double sum_w,
                 double intercept_form, InverseDiagonal inverse_diagonal) const;
  void note_why_na(int i, Workspace& ws);
  void unscale(int i, int z, Workspace& ws) const;
  Accuracy accuracy(Verdict verdict, Workspace& ws) const;
  void refit_from_rows(int i, int z, Accuracy accuracy, double n_obs,
                       Workspace& ws);
  void fit_solvable(int i, int z, double n_obs, double sum_w, Workspace& ws);
  void fit_exact(int i, int z, double n_obs, double sum_w, Workspace& ws);
  void fit_dropping(int i, int z, double n_obs, double sum_w, Workspace& ws);
  FitRow row_of(int i, int z, Workspace& ws) const;
  const double* response_pairs(int w, int z) const {
    return stats.pair_cross.colptr(w) + stats.layout.column_begin[p + z];
  }

  WindowStats& stats;
  const int p;
  const bool intercept;
  const bool scalar_regressor;
  // a window whose regressors are dependent: fitted on the others, as lm()
  // fits it, rather than NA
  const bool drop_dependent;
  const int n_coefficients;
  const std::vector<LmTargets> targets;
  const int n_rows;
  const NaReasons* na_reasons = nullptr;
  int run_first = 0;
  int run_last = 0;
  std::vector<int> data_exponents;
  bool any_data_exponent = false;
  const WindowRows* rows = nullptr;
  const DataColumns* rescale_data = nullptr;
  const WindowOptions* rescale_opt = nullptr;
  const arma::uvec* rescale_any_na = nullptr;
  bool lanes = false;
  std::vector<Workspace> workspaces;
  WorkerFailure failure;
};

}  // namespace glide

#endif  // TIDEWISE_DRIVER_LM_WINDOWS_H
