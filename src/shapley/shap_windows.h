#ifndef TIDEWISE_SHAPLEY_SHAP_WINDOWS_H
#define TIDEWISE_SHAPLEY_SHAP_WINDOWS_H

#include "shapley/players.h"
#include "shapley/window_verdict.h"
#include "subsets/subsets.h"
#include "window_fit/window_accuracy.h"
#include "window_fit/window_fit.h"
#include "window_fit/window_rows.h"
#include "window_stats/window_stats.h"

#include <RcppParallel/Common.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace glide {

// The most operations a window's coalitions may take when they are computed
// from its rows (about a second's work).
constexpr double k_most_row_work = 1e9;

// The values of every window of a run of windows, for the responses of one
// group: per window, the decisions of the full regression (WindowVerdict),
// all coalition
// R-squared values from the window's statistics, and the value rule into the
// output rows. The windows of a run are cut into slices, one task each; a
// slice owns its workspace, so the tasks share nothing they write.
class GlideShapMatWindows : public RcppParallel::Worker {
 public:
  GlideShapMatWindows(const GroupStats& stats, bool intercept,
                      bool weights_nonnegative, int block_size,
                      const Players& players, const ValueRule& rule,
                      const std::vector<PlayerOutputs>& outputs, int n_rows,
                      int n_slices);

  // Where the reasons of windows without values are found, for outputs that
  // take them (PlayerOutputs::why_na).
  void set_na_reasons(const NaReasons* reasons) { na_reasons = reasons; }
  // Sets the run of windows [first, last) the next parallel section covers.
  void set_run(int first, int last);
  // The windows' rows, for the windows too ill-conditioned to be computed
  // from their statistics, and the most rows a window holds; none for
  // covariance input, whose such windows are NA.
  void set_rows(const WindowRows* window_rows, int most_rows) {
    rows = window_rows;
    max_rows = most_rows;
  }
  // Takes over the rescaling of the statistics where it can: each slice
  // then sums a window again on powers of two of its own where it needs it
  // (rescale_window_if_needed()), just before the window reads them. Only
  // where every window is one unit of work, so that no other slice reads
  // the window meanwhile; false otherwise, and the run's statistics are to
  // be rescaled before the windows' section.
  bool rescale_in_slices(const DataColumns* data, const WindowOptions* opt,
                         const arma::uvec* any_na, WindowStats* to_rescale) {
    if (n_blocks != 1) return false;
    rescale_data = data;
    rescale_opt = opt;
    rescale_any_na = any_na;
    rescale_stats = to_rescale;
    return true;
  }
  void operator()(std::size_t begin, std::size_t end);
  void rethrow_if_failed() const { failure.rethrow_if_failed(); }

  int n_slices() const { return static_cast<int>(workspaces.size()); }
  // The fewest windows a slice should have: four when they walk in lanes.
  int windows_per_slice() const { return lanes ? k_lanes : 1; }

 private:
  struct Workspace {
    Workspace(const Players& players, const ValueRule& rule, int block_size,
              bool lanes);
    VerdictScratch verdict;
    SubsetTree tree;
    BlockSubsetTree block_tree;
    ShapleyFold fold;
    OrderSampler sampler;
    std::vector<double> sampled;
    std::vector<double> sampled_se;
    std::vector<double> rsq;
    std::vector<double> partialled_regressors;
    std::vector<double> partialled_responses;
    std::vector<double> root_explained;
    std::vector<double> elimination;
    std::vector<double> dominance;
    std::vector<double> scaled_responses;
    std::vector<double> scaled_syy;
    std::vector<double> contrib;
    std::vector<int> alive;
    // responses of a window to be computed from its rows
    std::vector<int> pending;
    std::vector<double> rows;
    std::vector<double> row_means;
    std::vector<double> row_rsq;
    std::vector<double> row_stack;
    // for windows whose columns are dependent, made on first need
    std::unique_ptr<SpannedTree> spanned;
    std::vector<double> spanned_rsq;
    // Windows of one response waiting to walk the tree together, one per
    // lane (LaneTree for single columns, LaneBlockTree for players of
    // several), when the call takes windows four at a time: each window's
    // system copied, since the verdict's scratch is the next's.
    std::unique_ptr<LaneTree> lane_tree;
    std::unique_ptr<LaneBlockTree> lane_block_tree;
    ShapleyFold lane_fold;
    std::vector<double> lane_rsq;
    std::vector<double> lane_systems;
    LaneWindow lane_windows[k_lanes];
    int lane_rows[k_lanes];
    int lane_responses[k_lanes];
    int n_waiting = 0;
  };

  void window(int i, int first_response, int n_responses, Workspace& ws);
  template <typename Rule>
  bool walk_coalitions(int n_alive, Workspace& ws, Rule& rule) const;
  void queue_for_lanes(int i, Workspace& ws);
  void walk_lanes(Workspace& ws);
  void write_values(int i, int response, const ShapleyFold& fold,
                    int alive_index, const double* tables, Workspace& ws);
  void write_dominance(int i, const PlayerOutputs& out, const double* rsq,
                       Workspace& ws) const;
  void store_dominance(int i, const PlayerOutputs& out,
                       const double* conditional, const double* complete,
                       int stride) const;
  void sample_values(int i, int n_alive, Workspace& ws);
  bool partial_out_controls(int n_alive, Workspace& ws, const double*& A,
                            const double*& Y) const;
  bool spanned_values(int i, int response, const arma::mat& S,
                      const arma::vec& norm2, const arma::vec& s, double s_yy,
                      Workspace& ws);
  void write_na(int i, int response);
  void write_ill_conditioned(int i, int response);
  void write_table_values(int i, int response, const double* rsq,
                          bool dropped, Workspace& ws);
  bool rows_affordable(int n_responses) const;
  void values_from_rows(int i, int n_pending, Accuracy accuracy,
                        Workspace& ws);

  const GroupStats& stats;
  const DataColumns* rescale_data = nullptr;
  const WindowOptions* rescale_opt = nullptr;
  const arma::uvec* rescale_any_na = nullptr;
  WindowStats* rescale_stats = nullptr;
  const bool intercept;
  const bool weights_nonnegative;
  const int block_size;
  const int n_blocks;
  const Players& players;
  const ValueRule& rule;
  const WindowVerdict verdict;
  const bool plain;
  const bool lanes;
  const std::vector<PlayerOutputs>& outputs;
  const int n_rows;
  const NaReasons* na_reasons = nullptr;
  int run_first;
  int run_last;
  const WindowRows* rows = nullptr;
  int max_rows = 0;
  std::vector<Workspace> workspaces;
  WorkerFailure failure;
};

}  // namespace glide

#endif  // TIDEWISE_SHAPLEY_SHAP_WINDOWS_H
