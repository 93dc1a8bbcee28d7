// Test-only entry points into the package's compiled internals, which the
// installed library does not register. helper-harness.R compiles it with an
// #include of every source the package has, found on disk.

// [[Rcpp::depends(RcppArmadillo, RcppParallel)]]
// [[Rcpp::plugins(cpp17)]]
// RcppArmadillo's conversions must come before any source includes Rcpp
// alone; helper-harness.R puts the package's sources in place of the
// placeholder below.
#include <RcppArmadillo.h>
#include "package-sources.cpp"
#include "glide_lm_z.h"
#include "reference_shap.h"
#include "shapley_weights.h"
#include "attributes/attributes.h"
#include "checks/r_objects.h"
#include "measures/measures.h"
#include "shapley/players.h"

// Whether a call now would walk windows in the processor's lanes.
// [[Rcpp::export]]
bool h_simd_lanes_wanted() { return glide::simd_lanes_wanted(); }

// [[Rcpp::export]]
bool h_check_lm_args(int n_rows, int y_length, int width,
                     const arma::vec& weights, bool online, int min_obs) {
  return check_lm_args(n_rows, y_length, width, weights, online, min_obs);
}

// [[Rcpp::export]]
Rcpp::IntegerVector h_complete_cases(const Rcpp::NumericMatrix& xy,
                                     bool complete_obs) {
  const arma::uvec flags = complete_cases(xy, complete_obs);
  return Rcpp::IntegerVector(flags.begin(), flags.end());
}

// [[Rcpp::export]]
Rcpp::IntegerVector h_any_na_x(const Rcpp::NumericMatrix& xy) {
  const arma::uvec flags = any_na_x(xy);
  return Rcpp::IntegerVector(flags.begin(), flags.end());
}

namespace harness_stats {

// The columns of xy as the statistics workers read them.
glide::DataColumns data_columns_of(const Rcpp::NumericMatrix& xy) {
  std::vector<const double*> columns;
  for (int j = 0; j < xy.ncol(); ++j) {
    columns.push_back(xy.begin() + static_cast<std::size_t>(j) * xy.nrow());
  }
  return glide::DataColumns(columns, xy.nrow());
}

Rcpp::List window_stats_of(const Rcpp::NumericMatrix& xy,
                           const glide::WindowOptions& opt, bool online) {
  const int n_rows = xy.nrow();
  const int n_cols = xy.ncol();
  glide::WindowStats stats(n_rows, glide::PairLayout::every_pair(n_cols));
  const arma::uvec any_na = any_na_x(xy);
  const glide::DataColumns data = data_columns_of(xy);
  if (online) {
    glide::GlideCrossProdOnlineMatXX worker(data, opt, any_na, stats);
    glide::run_online_stats(worker, stats.layout,
                            [](auto& w, std::size_t n_tasks) {
                              glide::run_tasks(w, 0, n_tasks);
                            });
  } else {
    glide::GlideCrossProdOfflineMatXX worker(data, opt, any_na, stats);
    glide::run_tasks(worker, 0, glide::offline_task_count(n_rows, stats.layout));
  }
  const arma::cube cross_prod =
      glide::pair_cross_to_cube(stats.pair_cross, stats.layout);
  const arma::vec& n_obs = stats.n_obs;
  const arma::vec& sum_w = stats.sum_w;
  const arma::mat& mean_xy = stats.mean_xy;
  return Rcpp::List::create(Rcpp::Named("n_obs") = n_obs,
                            Rcpp::Named("sum_w") = sum_w,
                            Rcpp::Named("mean_xy") = mean_xy,
                            Rcpp::Named("cross_prod") = cross_prod);
}

// The same statistics kept for runs of run_length windows at a time, as a
// call keeps them, gathered into whole-series arrays.
Rcpp::List window_stats_in_runs(const Rcpp::NumericMatrix& xy,
                                const glide::WindowOptions& opt, bool online,
                                int run_length) {
  const int n_rows = xy.nrow();
  const int n_cols = xy.ncol();
  glide::WindowStats run(std::min(run_length, n_rows),
                         glide::PairLayout::every_pair(n_cols));
  glide::WindowStats all(n_rows, glide::PairLayout::every_pair(n_cols));
  const arma::uvec any_na = any_na_x(xy);
  const glide::DataColumns data = data_columns_of(xy);
  glide::GlideCrossProdOnlineMatXX online_worker(data, opt, any_na, run);
  glide::GlideCrossProdOfflineMatXX offline_worker(data, opt, any_na, run);
  for (int first = 0; first < n_rows; first += run_length) {
    const int last = std::min(n_rows, first + run_length);
    run.first_window = first;
    if (online) {
      online_worker.set_run(first, last);
      glide::run_online_stats(online_worker, run.layout,
                              [](auto& w, std::size_t n_tasks) {
                                glide::run_tasks(w, 0, n_tasks);
                              });
    } else {
      glide::run_tasks(offline_worker, first, last);
    }
    const arma::uword length = last - first;
    all.n_obs.subvec(first, last - 1) = run.n_obs.head(length);
    all.sum_w.subvec(first, last - 1) = run.sum_w.head(length);
    all.mean_xy.rows(first, last - 1) = run.mean_xy.head_rows(length);
    all.pair_cross.cols(first, last - 1) = run.pair_cross.head_cols(length);
  }
  const arma::cube cross_prod =
      glide::pair_cross_to_cube(all.pair_cross, all.layout);
  return Rcpp::List::create(Rcpp::Named("n_obs") = all.n_obs,
                            Rcpp::Named("sum_w") = all.sum_w,
                            Rcpp::Named("mean_xy") = all.mean_xy,
                            Rcpp::Named("cross_prod") = cross_prod);
}

}  // namespace harness_stats

// Runs one window-statistics worker on xy (regressors, then the response),
// whatever the weights: online = TRUE forces the running-sums worker.
// [[Rcpp::export]]
Rcpp::List h_window_stats(const Rcpp::NumericMatrix& xy, int width,
                          const arma::vec& weights, bool intercept,
                          int min_obs, bool mark_na, bool online) {
  const glide::WindowOptions opt{width,   weights, intercept, min_obs,
                                 true,    mark_na, online};
  return harness_stats::window_stats_of(xy, opt, online);
}

// The same with every row's weight multiplied by its row_scale.
// [[Rcpp::export]]
Rcpp::List h_window_stats_scaled(const Rcpp::NumericMatrix& xy, int width,
                                 const arma::vec& weights, bool intercept,
                                 int min_obs, bool online,
                                 const std::vector<double>& row_scale) {
  glide::WindowOptions opt{width, weights, intercept, min_obs,
                           true,  false,   online};
  opt.row_scale = row_scale.data();
  return harness_stats::window_stats_of(xy, opt, online);
}

// h_window_stats() kept for run_length windows at a time, and with row
// factors unless row_scale is empty.
// [[Rcpp::export]]
Rcpp::List h_window_stats_runs(const Rcpp::NumericMatrix& xy, int width,
                               const arma::vec& weights, bool intercept,
                               int min_obs, bool mark_na, bool online,
                               int run_length,
                               const std::vector<double>& row_scale) {
  glide::WindowOptions opt{width,   weights, intercept, min_obs,
                           true,    mark_na, online};
  if (!row_scale.empty()) opt.row_scale = row_scale.data();
  return harness_stats::window_stats_in_runs(xy, opt, online, run_length);
}

// Runs one regression worker on given window statistics: "true" (with
// intercept), "false" (matrix, no intercept) or "vector" (one regressor as a
// vector, no intercept).
// [[Rcpp::export]]
Rcpp::List h_window_fit(const arma::cube& cross_prod, const arma::vec& n_obs,
                        const arma::vec& sum_w, const arma::mat& mean_xy,
                        std::string worker) {
  const int n_rows = cross_prod.n_slices;
  const int n_cols = cross_prod.n_rows;
  arma::vec r_squared(n_rows, arma::fill::zeros);
  if (worker == "vector") {
    arma::vec coefficients(n_rows, arma::fill::zeros);
    arma::vec std_error(n_rows, arma::fill::zeros);
    glide::GlideLmVecInterceptFALSE fit(cross_prod, 1, n_rows, 1, n_obs,
                                        sum_w, coefficients, r_squared,
                                        std_error);
    glide::run_tasks(fit, 0, n_rows);
    return Rcpp::List::create(coefficients, r_squared, std_error);
  }
  const bool intercept = worker == "true";
  const int n_coefficients = intercept ? n_cols : n_cols - 1;
  arma::mat coefficients(n_rows, n_coefficients, arma::fill::zeros);
  arma::mat std_error(n_rows, n_coefficients, arma::fill::zeros);
  if (intercept) {
    glide::GlideLmMatInterceptTRUE fit(cross_prod, 1, n_rows, n_cols, 1,
                                       n_obs, sum_w, mean_xy, coefficients,
                                       r_squared, std_error);
    glide::run_tasks(fit, 0, n_rows);
    fit.rethrow_if_failed();
  } else {
    glide::GlideLmMatInterceptFALSE fit(cross_prod, 1, n_rows, n_cols, 1,
                                        n_obs, sum_w, coefficients, r_squared,
                                        std_error);
    glide::run_tasks(fit, 0, n_rows);
    fit.rethrow_if_failed();
  }
  return Rcpp::List::create(coefficients, r_squared, std_error);
}

// [[Rcpp::export]]
Rcpp::List h_glide_lm_z(SEXP x, Rcpp::NumericVector y, int width,
                        const arma::vec& weights, bool intercept, int min_obs,
                        bool complete_obs, bool mark_na, bool online) {
  return glide_lm_z(x, y, width, weights, intercept, min_obs, complete_obs,
                    mark_na, online);
}

// [[Rcpp::export]]
Rcpp::CharacterVector h_dimnames_lm_y(Rcpp::List dimnames, int n_cols) {
  return dimnames_lm_y(dimnames, n_cols);
}

// The attribute operations change their target in place; these work on a
// copy of it and return the copy.
// [[Rcpp::export]]
Rcpp::NumericMatrix h_xts_attr_matrix(Rcpp::NumericMatrix target,
                                      Rcpp::NumericMatrix source) {
  Rcpp::NumericMatrix out = Rcpp::clone(target);
  tidewise::xts_attr(out, source);
  return out;
}

// [[Rcpp::export]]
Rcpp::NumericVector h_xts_attr_dimnames(Rcpp::NumericVector target,
                                        SEXP source, SEXP dimnames) {
  Rcpp::NumericVector out = Rcpp::clone(target);
  if (Rf_isMatrix(source)) {
    tidewise::xts_attr(out, Rcpp::NumericMatrix(source), dimnames);
  } else {
    tidewise::xts_attr(out, Rcpp::NumericVector(source), dimnames);
  }
  return out;
}

// [[Rcpp::export]]
Rcpp::NumericVector h_vec_attr(Rcpp::NumericVector target,
                               Rcpp::NumericVector source) {
  Rcpp::NumericVector out = Rcpp::clone(target);
  tidewise::vec_attr(out, source);
  return out;
}

// [[Rcpp::export]]
SEXP h_glide_shap_reference(SEXP x, SEXP y, int width,
                            const arma::vec& weights, bool intercept,
                            int min_obs, bool complete_obs, bool mark_na,
                            bool online) {
  return glide_shap_reference(x, y, width, weights, intercept, min_obs,
                              complete_obs, mark_na, online);
}

// The value rules on a game given as its table of 2^p coalition values
// (coalition k holds player j when bit j of k is set): "owen" with the
// unions union_of (numbered from 0 by first player), "conditional" or
// "complete" dominance.
// [[Rcpp::export]]
Rcpp::NumericVector h_value_rule(const Rcpp::NumericVector& game,
                                 const std::vector<int>& union_of,
                                 const std::string& rule) {
  const int p = static_cast<int>(union_of.size());
  if (rule == "owen") {
    Rcpp::NumericVector values(p);
    glide::OwenWeights(union_of).values(game.begin(), values.begin());
    return values;
  }
  Rcpp::NumericVector statistic(p * p, NA_REAL);
  const glide::Dominance dominance(p);
  if (rule == "conditional") {
    dominance.conditional(game.begin(), statistic.begin());
  } else {
    dominance.complete(game.begin(), statistic.begin());
  }
  statistic.attr("dim") = Rcpp::IntegerVector::create(p, p);
  return statistic;
}

// A call's options, keeping the statistics of at most stats_windows windows
// at a time.
glide::WindowOptions options_in_runs(int width, const arma::vec& weights,
                                     bool intercept, int min_obs, bool mark_na,
                                     bool online, int stats_windows) {
  glide::WindowOptions opt{width,   weights, intercept, min_obs,
                           true,    mark_na, online};
  opt.stats_windows = stats_windows;
  return opt;
}

// glide_shap()'s routine keeping the statistics of at most stats_windows
// windows at a time (at least one per slice of the threads).
// [[Rcpp::export]]
SEXP h_glide_shap_runs(SEXP x, SEXP y, int width, const arma::vec& weights,
                       bool intercept, int min_obs, bool mark_na, bool online,
                       int stats_windows) {
  return glide_shap(x, y,
                    options_in_runs(width, weights, intercept, min_obs,
                                    mark_na, online, stats_windows));
}

// glide_lm()'s routine working on at most stats_windows windows at a time.
// [[Rcpp::export]]
SEXP h_glide_lm_runs(SEXP x, SEXP y, int width, const arma::vec& weights,
                     bool intercept, int min_obs, bool mark_na, bool online,
                     int stats_windows) {
  return glide_lm(x, y,
                  options_in_runs(width, weights, intercept, min_obs, mark_na,
                                  online, stats_windows),
                  "x");
}

// glide_importance()'s routine for the measures named, keeping the
// statistics of at most stats_windows windows at a time.
// [[Rcpp::export]]
SEXP h_glide_importance_runs(SEXP x, SEXP y, int width,
                             const arma::vec& weights, bool intercept,
                             int min_obs, bool mark_na, bool online,
                             int stats_windows,
                             const std::vector<int>& player_of,
                             const std::vector<std::string>& names) {
  std::vector<glide::Measure> measures;
  for (const std::string& name : names) {
    glide::Measure measure;
    if (!measure_named(name, measure)) Rcpp::stop("no measure %s", name);
    measures.push_back(measure);
  }
  return glide_importance(x, y,
                          options_in_runs(width, weights, intercept, min_obs,
                                          mark_na, online, stats_windows),
                          player_of, measures, R_NilValue);
}

// The split of glide_shap() with every column its own player (or the
// players given, 0 for a control), the Shapley value read from the table of
// every coalition instead of folded during the walk.
// [[Rcpp::export]]
SEXP h_shapley_table(SEXP x, SEXP y, int width, const arma::vec& weights,
                     bool intercept, int min_obs, bool online,
                     const std::vector<int>& player_of) {
  glide::WindowOptions opt;
  opt.width = width;
  opt.weights = weights;
  opt.intercept = intercept;
  opt.min_obs = min_obs;
  opt.complete_obs = true;
  opt.mark_na = false;
  opt.online = online;
  // more players than a table holds are refused before the rule is read
  const int n_players = std::min(
      glide::players_call::players_of(player_of).n_players(),
      glide::k_max_table_players);
  const reference::ShapleyWeights shapley(n_players);
  return glide_players(x, y, opt, player_of, glide::rule_named("shapley"),
                       R_NilValue, R_NilValue, &shapley);
}
