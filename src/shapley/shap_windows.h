#ifndef TIDEWISE_SHAPLEY_SHAP_WINDOWS_H
#define TIDEWISE_SHAPLEY_SHAP_WINDOWS_H

#include "subsets/subsets.h"
#include "window_fit/window_fit.h"
#include "window_stats/window_stats.h"

#include <RcppArmadillo.h>
#include <RcppParallel.h>

#include <cstddef>
#include <vector>

namespace glide {

// The window statistics of one group of responses that share their missing
// rows, with the p regressors: pairs laid out by
// PairLayout::regressors_and_responses.
struct GroupStats : WindowStats {
  GroupStats(int n_rows, int p, int g)
      : WindowStats(n_rows, PairLayout::regressors_and_responses(p, g)),
        p(p), g(g) {}

  int p;
  int g;
};

// Shapley contributions of every window of a run of windows, for the
// responses of one group: per window, the decisions of the full regression,
// all subset R-squared values from the window's statistics, and their
// Shapley sums into the output rows. The windows of a run are cut into
// slices, one task each; a slice owns its workspace, so the tasks share
// nothing they write.
class GlideShapMatWindows : public RcppParallel::Worker {
 public:
  GlideShapMatWindows(const GroupStats& stats, bool intercept,
                      bool weights_nonnegative, int block_size,
                      const ShapleyWeights& weights,
                      const std::vector<double*>& outputs, int n_rows,
                      int n_slices);

  // Sets the run of windows [first, last) the next parallel section covers.
  void set_run(int first, int last);
  void operator()(std::size_t begin, std::size_t end);
  void rethrow_if_failed() const { failure.rethrow_if_failed(); }

  int n_slices() const { return static_cast<int>(workspaces.size()); }

 private:
  struct Workspace {
    Workspace(int p, int block_size);
    SubsetTree tree;
    std::vector<double> rsq;
    std::vector<double> scaled_regressors;
    std::vector<double> factor;
    std::vector<double> inverse;
    std::vector<double> scaled_responses;
    std::vector<double> scaled_syy;
    std::vector<double> contrib;
    std::vector<int> alive;
  };

  void window(int i, int first_response, int n_responses, Workspace& ws);
  bool every_subset_solvable(const arma::mat& S, const arma::vec& norm2,
                             const arma::vec& s) const;
  void write_na(int i, int response);

  const GroupStats& stats;
  const bool intercept;
  const bool weights_nonnegative;
  const int block_size;
  const int n_blocks;
  const ShapleyWeights& shapley;
  const std::vector<double*>& outputs;
  const int n_rows;
  int run_first;
  int run_last;
  std::vector<Workspace> workspaces;
  WorkerFailure failure;
};

}  // namespace glide

#endif  // TIDEWISE_SHAPLEY_SHAP_WINDOWS_H
