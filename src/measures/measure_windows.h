#ifndef TIDEWISE_MEASURES_MEASURE_WINDOWS_H
#define TIDEWISE_MEASURES_MEASURE_WINDOWS_H

#include "measures/window_measures.h"
#include "run/run.h"
#include "shapley/players.h"
#include "shapley/window_verdict.h"
#include "subsets/spanned_tree.h"

#include <RcppParallel/Common.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace glide {

// Where the results of one response go, n rows each (column-major): an
// n x P matrix per measure, in the order of the call's measures; the full
// model's R-squared; the controls' own R-squared (null without controls);
// 1 for a window whose values dropped dependent columns, 0 otherwise (null
// when the call does not drop them).
struct MeasureOutputs {
  std::vector<double*> values;
  double* r_squared;
  double* always_r_squared;
  double* dropped;
  // why each window has no values (NaReason), 0 where it has them
  double* why_na = nullptr;
};

// The measures of every window of a run of windows, for the responses of
// one group: per window, the split's verdict (WindowVerdict), the controls
// partialled out, then the players' part of the measures once and each
// fitted response's values. A window whose columns are dependent, in a call
// that drops them, takes last and first from the R-squared of the span of
// each coalition's columns, as the split does, and leaves the measures that
// need the full model's coefficients or correlations NA. The windows of a run
// are cut into slices, one task each; a slice owns its workspace, so the tasks
// share nothing they write.
class GlideMeasureWindows : public RcppParallel::Worker {
 public:
  GlideMeasureWindows(const GroupStats& stats, bool intercept,
                      bool weights_nonnegative, bool drop_dependent,
                      const Players& players,
                      const std::vector<Measure>& measures,
                      const std::vector<MeasureOutputs>& outputs, int n_rows,
                      int n_slices);

  // Where the reasons of windows without values are found.
  void set_na_reasons(const NaReasons* reasons) { na_reasons = reasons; }
  // Sets the run of windows [first, last) the next parallel section covers.
  void set_run(int first, int last);
  void operator()(std::size_t begin, std::size_t end);
  void rethrow_if_failed() const { failure.rethrow_if_failed(); }

  int n_slices() const { return static_cast<int>(workspaces.size()); }

 private:
  struct Workspace {
    Workspace(const Players& players, const std::vector<Measure>& measures,
              int g);
    VerdictScratch verdict;
    WindowMeasures measures;
    std::vector<double> scaled_responses;  // p x g
    std::vector<double> scaled_syy;
    std::vector<double> root_explained;
    std::vector<double> partialled_regressors;
    std::vector<double> partialled_responses;
    std::vector<double> elimination;
    std::vector<double> values;
    std::vector<int> alive;
    // for windows whose columns are dependent, made on first need
    std::unique_ptr<SpannedTree> spanned;
    std::vector<double> spanned_rsq;
  };

  void window(int i, Workspace& ws);
  bool spanned_values(int i, int response, Workspace& ws);
  void write_na(int i, int response);
  void write_values(int i, int response, const double* values, double r_squared,
                    double always_r_squared);

  const GroupStats& stats;
  const Players& players;
  const std::vector<Measure>& measures;
  const WindowVerdict verdict;
  const std::vector<MeasureOutputs>& outputs;
  const int n_rows;
  const NaReasons* na_reasons = nullptr;
  int run_first;
  int run_last;
  std::vector<Workspace> workspaces;
  WorkerFailure failure;
};

}  // namespace glide

#endif  // TIDEWISE_MEASURES_MEASURE_WINDOWS_H
