#include "shapley/shapley.h"

#include "attributes/attributes.h"
#include "attributes/outputs.h"
#include "checks/checks.h"
#include "driver/glide_lm.h"
#include "run/run.h"
#include "shapley/shap_call.h"
#include "shapley/shap_common.h"
#include "shapley/shap_windows.h"
#include "window_stats/exact_scale.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

using glide::WindowOptions;
using glide::dimnames_list;
using glide::name_by_response;
using glide::set_attributes_unwinding;
using glide::with_r_errors_unwinding;

// The subset R-squared values of one window take up to this many doubles
// per task: several responses share a tree only while they fit.
constexpr std::size_t k_max_rsq_buffer = std::size_t{1} << 20;

// Several tasks per thread, so that windows of unequal cost even out.
constexpr int k_slices_per_thread = 2;

int block_size_for(int p, int g) {
  return static_cast<int>(std::max<std::size_t>(
      1, std::min<std::size_t>(g, k_max_rsq_buffer >> p)));
}

// Estimated operations of every window of a group, for cutting runs and for
// choosing between threads and the R thread alone. Only the proportions
// matter, and the run planner learns the rate as it goes; the counts are
// those of the inner loops, for p columns and P players:
// - statistics: stats_work() of the pairs of the columns and of each
//   response with the columns and itself;
// - coalitions: per response, the tree's update of each coalition and its
//   share of the folded sums (about 4) and, per block of responses, the
//   coalition's elimination (about 6);
// - per response, the window's decisions: a Cholesky factor and inverse of
//   the columns (about p^3) and some 50 operations of scaling and tests;
// - about 100 for the window itself (output rows, run bookkeeping).
// A window with too few complete rows to be fitted costs only its
// statistics, which matters where the first width - 1 windows are short.
// Sampled values cost, per response, about k_expected_orders orders of
// p^3 / 3 operations each instead of the coalitions.
constexpr double k_expected_orders = 40.0;

// What one fitted window may cost at most, against what it usually costs:
// sampled windows may draw up to the most orders the call allows (a tiny
// tolerance draws them all), and a window near the solvability limit solves
// every subset on its own (about p^3 + 1000 operations each, up to
// k_max_table_players players). Only a call whose bound is small runs on
// the R thread alone, where nothing looks for an interrupt until it ends.
struct WindowCost {
  double usual;
  double most;
};

WindowCost fit_cost(int p, int n_players, int g, int n_blocks,
                    const glide::ValueRule& rule) {
  const bool sampled = rule.kind == glide::ValueRule::Kind::sample;
  const double cube = static_cast<double>(p) * p * p;
  const double decisions = g * (cube + 50.0);
  if (sampled) {
    const double order = cube / 3.0;
    return {k_expected_orders * order + decisions,
            g * std::max(1, rule.sampling.max_orders) * order + decisions};
  }
  const double n_subsets = std::ldexp(1.0, n_players);
  const double usual = g * n_subsets * 4.0 + n_blocks * n_subsets * 6.0 +
                       decisions;
  const double near_limit = n_players <= glide::k_max_table_players
                                ? g * n_subsets * (cube + 1000.0)
                                : 0.0;
  return {usual, usual + near_limit};
}

// The estimated operations of every window of a group, and the most they
// may take in all.
struct GroupWork {
  std::vector<double> windows;
  double most = 0.0;
};

GroupWork window_work(const glide::ResponseGroup& group, int p,
                      int n_players, int width, int min_obs, bool intercept,
                      bool online, const glide::ValueRule& rule) {
  const int n = static_cast<int>(group.any_na.n_elem);
  const int g = static_cast<int>(group.responses.size());
  const bool sampled = rule.kind == glide::ValueRule::Kind::sample;
  const int block_size = sampled ? g : block_size_for(std::min(n_players, 30), g);
  const int n_blocks = (g + block_size - 1) / block_size;
  const double stats_pairs = p * (p + 1) / 2.0 + g * (p + 1.0);
  const double stats = glide::stats_work(stats_pairs, width, n, online);
  const WindowCost fit = fit_cost(p, n_players, g, n_blocks, rule);
  const double per_window = 100.0;
  const int needed = std::max(min_obs, p + (intercept ? 1 : 0));

  GroupWork work;
  work.windows.resize(n);
  int complete = 0;
  for (int i = 0; i < n; ++i) {
    complete += group.any_na[i] == 0;
    if (i >= width) complete -= group.any_na[i - width] == 0;
    const bool fitted = complete >= needed;
    work.windows[i] = stats + (fitted ? fit.usual : 0.0) + per_window;
    work.most += stats + (fitted ? fit.most : 0.0) + per_window;
  }
  return work;
}

// Everything one call of the matrix case works with, besides its outputs.
struct ShapCall {
  const double* x;
  const double* y;
  int n;
  const WindowOptions& opt;
  const glide::Players& players;
  const glide::ValueRule& rule;
  bool online_stats;
  bool weights_nonnegative;
  int n_threads;
  bool serial;
};

void run_group(const ShapCall& call, const glide::ResponseGroup& group,
               const std::vector<glide::PlayerOutputs>& all_outputs,
               const std::vector<double>& work, glide::RunPlanner& planner) {
  const int n = call.n;
  const int p = call.players.n_columns();
  const int n_players = call.players.n_players();
  const int g = static_cast<int>(group.responses.size());
  // a rule that folds the values keeps no table: all responses walk together
  const bool table = call.rule.needs_table();
  const int block_size = table ? block_size_for(n_players, g) : g;

  std::vector<const double*> columns;
  for (int j = 0; j < p; ++j) columns.push_back(call.x + static_cast<std::size_t>(j) * n);
  std::vector<glide::PlayerOutputs> outputs;
  for (int z : group.responses) {
    columns.push_back(call.y + static_cast<std::size_t>(z) * n);
    outputs.push_back(all_outputs[z]);
  }
  const glide::DataColumns data(columns, n);

  // On the R thread alone one slice does: every further slice would only
  // build and free another workspace, which for a small call costs about as
  // much as its windows.
  const int n_slices = call.serial ? 1 : call.n_threads * k_slices_per_thread;
  const double pairs = p * (p + 1) / 2.0 + g * (p + 1.0);
  const double bytes_per_window = glide::stats_bytes_per_window(p + g, pairs);
  // never fewer windows than slices, so that every thread has some
  const int capacity = glide::windows_per_run(
      call.opt.stats_windows, bytes_per_window, n, n_slices);
  const double stats_bytes = bytes_per_window * capacity;
  glide::check_stats_size(pairs * capacity, n, p, g);
  const auto stats = glide::allocated_or_fail(
      "the window statistics", stats_bytes,
      [&] { return std::make_unique<glide::GroupStats>(capacity, p, g); });

  const double workspace_bytes =
      8.0 * n_slices * block_size *
      ((table ? std::ldexp(1.0, n_players) : 0.0) +
       (n_players + 1.0) * (n_players + 3.0));
  const auto windows = glide::allocated_or_fail(
      "the subset R-squared values of every thread", workspace_bytes, [&] {
        return std::make_unique<glide::GlideShapMatWindows>(
            *stats, call.opt.intercept, call.weights_nonnegative, block_size,
            call.players, call.rule, outputs, n, n_slices);
      });
  const glide::NaReasons na_reasons(data, p, group.any_na, call.opt);
  windows->set_na_reasons(&na_reasons);

  const bool rescaled_in_slices = windows->rescale_in_slices(
      &data, &call.opt, &group.any_na, stats.get());
  glide::RunStatistics statistics(
      data, call.opt, group.any_na, *stats, call.online_stats, call.serial,
      rescaled_in_slices ? glide::RunStatistics::Rescaling::in_consumer
                         : glide::RunStatistics::Rescaling::in_run);
  const glide::WindowRows rows(data, call.opt, group.any_na, *stats);
  windows->set_rows(&rows, std::min(call.opt.width, n));

  glide::run_windows(
      planner, n, capacity, n_slices * windows->windows_per_slice(),
      [&work](int i) { return work[i]; },
      [&](int first, int last) {
        statistics.compute(first, last);
        windows->set_run(first, last);
        glide::run_tasks(*windows, 0, windows->n_slices(), call.serial);
        windows->rethrow_if_failed();
      });
}

}  // namespace

namespace glide {

// Every window of every response of a matrix x, through the value rule, into
// the outputs. show_progress and online_ok were settled before any working
// memory.
void compute_windows(SEXP x, SEXP y, int q,
                     const WindowOptions& opt, bool online_ok,
                     bool show_progress, const Players& players,
                     const ValueRule& rule,
                     const std::vector<PlayerOutputs>& outputs) {
  compute_windows(REAL(x), REAL(y), Rf_nrows(x), q, opt, online_ok,
                  show_progress, players, rule, outputs);
}

void compute_windows(const double* x, const double* y, int n, int q,
                     const WindowOptions& opt, bool online_ok,
                     bool show_progress, const Players& players,
                     const ValueRule& rule,
                     const std::vector<PlayerOutputs>& outputs) {
  const int p = players.n_columns();
  if (q == 0 || n == 0) return;
  const bool online_stats = online_ok && opt.online;
  const std::vector<ResponseGroup> groups =
      group_by_missing_rows(x, n, p, y, q);
  // the values are unit-free: the scaled data give them as they are
  const ScaledData scaled(x, p, y, q, n, opt);
  std::vector<std::vector<double>> work;
  double total_work = 0.0;
  double most_work = 0.0;
  for (const ResponseGroup& group : groups) {
    GroupWork group_work =
        window_work(group, p, players.n_players(), opt.width, opt.min_obs,
                    opt.intercept, online_stats, rule);
    for (double w : group_work.windows) total_work += w;
    most_work += group_work.most;
    work.push_back(std::move(group_work.windows));
  }
  const ShapCall call{scaled.x(),
                      scaled.y(),
                      n,
                      scaled.options(),
                      players,
                      rule,
                      online_stats,
                      !arma::any(opt.weights < 0.0),
                      thread_count(),
                      most_work < k_serial_work};
  RunPlanner planner(total_work, call.n_threads, show_progress);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    run_group(call, groups[k], outputs, work[k], planner);
  }
}

}  // namespace glide

namespace {

SEXP shap_matrix_x(const Rcpp::RObject& x, const Rcpp::RObject& y,
                   const WindowOptions& opt) {
  const int n = Rf_nrows(x);
  const int p = Rf_ncols(x);
  const bool y_is_matrix = Rf_isMatrix(y);
  glide::check_regressor_count(p);
  const int q = y_is_matrix ? Rf_ncols(y) : 1;

  // Checks, warnings, options and the outputs themselves come before any
  // working memory, so that an R error or interrupt in them costs nothing.
  const int y_rows = y_is_matrix ? Rf_nrows(y) : Rf_length(y);
  const bool online_ok = checked_call(n, y_rows, q, opt);
  const bool show_progress = q > 0 && glide::progress_wanted();
  // One n x p matrix of contributions per response, named by the columns of
  // x, with x's time index.
  const Rcpp::List x_dimnames = dimnames_list(x);
  const SEXP x_columns = x_dimnames.size() == 2 ? x_dimnames[1] : R_NilValue;
  const glide::CallOutputs outputs(
      n, q, x,
      {{"contributions", glide::OutputSeries::Shape::matrix, p, x_columns}});
  std::vector<glide::PlayerOutputs> targets;
  for (int z = 0; z < q; ++z) {
    targets.push_back({outputs.values(z, 0), nullptr, nullptr, nullptr});
  }

  const glide::Players players = glide::Players::each_column(p);
  glide::ValueRule rule{glide::ValueRule::Kind::shapley, nullptr, nullptr};
  rule.lanes = glide::simd_lanes_wanted();
  glide::compute_windows(x, y, q, opt, online_ok, show_progress, players,
                         rule, targets);
  return outputs.finish(y, y_is_matrix && q != 1);
}

SEXP rsq_vector_x_matrix_y(const Rcpp::RObject& x, const Rcpp::RObject& y,
                           const WindowOptions& opt) {
  const Rcpp::List x_dimnames = dimnames_list(x);
  // x's statistics are computed once for all the responses
  const Rcpp::List outputs = r_squared_by_response(x, y, opt);
  for (R_xlen_t i = 0; i < outputs.size(); ++i) {
    Rcpp::NumericVector output = outputs[i];
    set_attributes_unwinding([&] { tidewise::xts_attr(output, y, x_dimnames); });
  }
  if (outputs.size() == 1) return outputs[0];
  return name_by_response(outputs, y);
}

// The rolling regression of the single response, as for a response matrix:
// an n x 1 matrix with x's attributes with intercept, a vector with x's
// names without.
SEXP rsq_vector_x_vector_y(const Rcpp::RObject& x, const Rcpp::RObject& y,
                           const WindowOptions& opt) {
  const Rcpp::List outputs = r_squared_by_response(x, y, opt);
  Rcpp::NumericVector r_squared = outputs[0];
  if (opt.intercept) {
    const Rcpp::List x_dimnames = dimnames_list(x);
    set_attributes_unwinding(
        [&] { tidewise::xts_attr(r_squared, x, x_dimnames); });
    return r_squared;
  }
  Rcpp::NumericVector output(r_squared.begin(), r_squared.end());
  set_attributes_unwinding([&] { tidewise::vec_attr(output, x); });
  return output;
}

}  // namespace

SEXP glide_shap(const SEXP& x, const SEXP& y,
                const glide::WindowOptions& opt) {
  glide::check_thread_setting();
  const Rcpp::RObject x_data(x);
  const Rcpp::RObject y_data(y);
  if (Rf_isMatrix(x_data)) return shap_matrix_x(x_data, y_data, opt);
  if (Rf_isMatrix(y_data)) return rsq_vector_x_matrix_y(x_data, y_data, opt);
  return rsq_vector_x_vector_y(x_data, y_data, opt);
}
