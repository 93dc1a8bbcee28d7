#include "shapley/shapley.h"

#include "run/run.h"
#include "shapley/shap_call.h"
#include "shapley/shap_windows.h"
#include "window_stats/window_stats.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace glide {

namespace cov_call {

// A matrix stands for a window with more rows than any coalition needs, so
// that no matrix is refused for its rows: its regression is determined by
// the matrix alone.
constexpr double k_rows_of_a_matrix = 1e300;

// Estimated operations of one matrix, for choosing between threads and the
// R thread alone and for cutting runs between interrupt checks (only the
// proportions matter): as window_work() counts the coalitions of a window.
double matrix_work(int p, int n_players, bool sampled) {
  const double cube = static_cast<double>(p) * p * p;
  const double coalitions =
      sampled ? 40.0 * cube / 3.0 : std::ldexp(1.0, n_players) * 10.0;
  return coalitions + cube + 150.0;
}

// The statistics of matrices [first, last) into the slots of a run: each
// matrix's entries as the centred cross-products of a window, in the pairs'
// layout (regressors, then the response), with unit weight and zero means,
// so that the window's sums of squares are the matrix's own entries.
void fill_stats(const double* matrices, int k, int first, int last,
                GroupStats& stats) {
  const PairLayout& layout = stats.layout;
  const std::size_t kk = static_cast<std::size_t>(k) * k;
  stats.first_window = first;
  for (int i = first; i < last; ++i) {
    const int w = stats.slot(i);
    const double* M = matrices + kk * i;
    double* C = stats.pair_cross.colptr(w);
    for (int v = 0; v < layout.n_pairs(); ++v) {
      C[v] =
          M[layout.first[v] + static_cast<std::size_t>(layout.second[v]) * k];
    }
    stats.n_obs[w] = k_rows_of_a_matrix;
    stats.sum_w[w] = 1.0;
    stats.mean_xy.row(w).zeros();
  }
}

// Every matrix through the value rule, in runs between which the R thread
// looks for an interrupt.
void compute_matrices(const double* matrices, int k, int n_matrices,
                      const Players& players, const ValueRule& rule,
                      const std::vector<PlayerOutputs>& outputs) {
  const int p = k - 1;
  const double per_matrix =
      matrix_work(p, players.n_players(), rule.kind == ValueRule::Kind::sample);
  const double total_work = per_matrix * n_matrices;
  const int n_threads = thread_count();
  const bool serial = total_work < k_serial_work;
  const int n_slices = serial ? 1 : n_threads * 2;
  const double pairs = p * (p + 1) / 2.0 + (p + 1.0);
  const double bytes_per_window = stats_bytes_per_window(p + 1, pairs);
  const int capacity =
      windows_per_run(0, bytes_per_window, n_matrices, n_slices);
  check_stats_size(pairs * capacity, n_matrices, p, 1);
  const auto stats = allocated_or_fail(
      "the statistics of the matrices", bytes_per_window * capacity,
      [&] { return std::make_unique<GroupStats>(capacity, p, 1); });
  const int n_players = players.n_players();
  const double workspace_bytes =
      8.0 * n_slices *
      ((rule.needs_table() ? std::ldexp(1.0, n_players) : 0.0) +
       (n_players + 1.0) * (n_players + 3.0));
  const auto windows = allocated_or_fail(
      "the subset R-squared values of every thread", workspace_bytes, [&] {
        return std::make_unique<GlideShapMatWindows>(*stats, true, true, 1,
                                                     players, rule, outputs,
                                                     n_matrices, n_slices);
      });

  RunPlanner planner(total_work, n_threads, progress_wanted());
  run_windows(planner, n_matrices, capacity,
              n_slices * windows->windows_per_slice(),
              [per_matrix](int) { return per_matrix; },
              [&](int first, int last) {
                fill_stats(matrices, k, first, last, *stats);
                windows->set_run(first, last);
                run_tasks(*windows, 0, windows->n_slices(), serial);
                windows->rethrow_if_failed();
              });
}

}  // namespace cov_call

}  // namespace glide

SEXP cov_players(const SEXP& matrices, const SEXP& source,
                 const std::vector<int>& player_of,
                 const glide::RuleRow& rule, SEXP value_names,
                 SEXP player_names, const std::vector<double>& sampling,
                 bool drop_dependent) {
  using namespace glide::players_call;
  glide::check_thread_setting();
  SEXP dims = Rf_getAttrib(matrices, R_DimSymbol);
  if (TYPEOF(matrices) != REALSXP || Rf_length(dims) != 3 ||
      INTEGER(dims)[0] != INTEGER(dims)[1] || INTEGER(dims)[0] < 2 ||
      INTEGER(dims)[0] - 1 != static_cast<int>(player_of.size())) {
    Rcpp::stop(
        "'matrices' must be a k x k x T double array, with a player "
        "for each of its first k - 1 columns");
  }
  const int k = INTEGER(dims)[0];
  const int n_matrices = INTEGER(dims)[2];
  if (!Rf_isMatrix(source) || Rf_nrows(source) != n_matrices) {
    Rcpp::stop("'source' must be a matrix of a row per matrix");
  }
  const glide::Players given = players_of(player_of);
  const glide::Players tree_players =
      rule.columns_play ? columns_as_players(given) : given;
  check_player_count(tree_players, rule);
  check_names(value_names, tree_players.n_players(), "value_names");
  check_names(player_names, given.n_players(), "player_names");
  const double* values = REAL(matrices);
  return split_among_players(
      n_matrices, 1, source, R_NilValue, false, given, tree_players, rule,
      value_names, player_names, nullptr, sampling, drop_dependent,
      [&](const glide::ValueRule& value_rule,
          const std::vector<glide::PlayerOutputs>& targets) {
        glide::cov_call::compute_matrices(values, k, n_matrices, tree_players,
                                          value_rule, targets);
      });
}
