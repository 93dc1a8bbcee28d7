#ifndef TIDEWISE_HARNESS_GLIDE_LM_Z_H
#define TIDEWISE_HARNESS_GLIDE_LM_Z_H

// One windowed regression at a time, straight through both parallel stages:
// the rolling regression as it was first written, kept here as a reference
// the package's drivers are held to (a vector x is fitted as the scalar
// problem, a matrix x as a matrix). The package itself no longer calls it.


#include "attributes/outputs.h"
#include "checks/checks.h"
#include "checks/r_objects.h"
#include "run/run.h"
#include "window_fit/window_fit.h"
#include "window_stats/window_stats.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

template <typename Worker>
void run_parallel(std::size_t n_tasks, Worker& worker) {
  glide::run_tasks(worker, 0, n_tasks);
}

// Regressors followed by the response, column by column.
Rcpp::NumericMatrix join_xy(const Rcpp::NumericVector& x_values,
                            const Rcpp::NumericVector& y, int n_rows,
                            int n_cols) {
  Rcpp::NumericMatrix xy(n_rows, n_cols);
  std::copy(x_values.begin(), x_values.end(), xy.begin());
  std::copy(y.begin(), y.end(), xy.begin() + x_values.size());
  return xy;
}

std::vector<const double*> column_pointers(const Rcpp::NumericMatrix& xy) {
  std::vector<const double*> columns;
  for (int j = 0; j < xy.ncol(); ++j) {
    columns.push_back(xy.begin() + static_cast<std::size_t>(j) * xy.nrow());
  }
  return columns;
}

// Every element is an R double matrix carrying only a "dim" (a vector as
// n x 1).
template <typename Coefficients>
Rcpp::List result_list(const Coefficients& coefficients,
                       const arma::vec& r_squared,
                       const Coefficients& std_error) {
  return Rcpp::List::create(
      Rcpp::Named("coefficients") = glide::r_matrix(coefficients),
      Rcpp::Named("r.squared") = glide::r_matrix(r_squared),
      Rcpp::Named("std.error") = glide::r_matrix(std_error));
}

}  // namespace

Rcpp::List glide_lm_z(const SEXP& x, const Rcpp::NumericVector& y,
                      const int& width, const arma::vec& weights,
                      const bool& intercept, const int& min_obs,
                      const bool& complete_obs, const bool& mark_na,
                      const bool& online, const bool& warn = true);

Rcpp::List glide_lm_z(const SEXP& x, const Rcpp::NumericVector& y,
                      const int& width, const arma::vec& weights,
                      const bool& intercept, const int& min_obs,
                      const bool& complete_obs, const bool& mark_na,
                      const bool& online, const bool& warn) {
  const bool x_is_matrix = Rf_isMatrix(x);
  // Column-major, so a matrix reads as its columns one after the other.
  const Rcpp::NumericVector x_values(x);
  const int n_rows = x_is_matrix ? Rf_nrows(x) : x_values.size();
  const int n_cols = x_is_matrix ? Rf_ncols(x) + 1 : 2;
  const int n = static_cast<int>(weights.n_elem);

  glide::WindowStats stats(n_rows, glide::PairLayout::every_pair(n_cols));
  arma::vec r_squared(n_rows, arma::fill::zeros);

  const bool online_ok =
      check_lm_args(n_rows, y.size(), width, weights, online, min_obs, warn);

  const Rcpp::NumericMatrix xy = join_xy(x_values, y, n_rows, n_cols);
  const arma::uvec any_na = complete_cases(xy, complete_obs, warn);
  const glide::DataColumns data(column_pointers(xy), n_rows);
  const glide::WindowOptions opt{width,        weights, intercept, min_obs,
                                 complete_obs, mark_na, online};

  if (online_ok && online) {
    glide::GlideCrossProdOnlineMatXX worker(data, opt, any_na, stats);
    glide::run_online_stats(worker, stats.layout,
                            [](auto& w, std::size_t n_tasks) {
                              run_parallel(n_tasks, w);
                            });
  } else {
    glide::GlideCrossProdOfflineMatXX worker(data, opt, any_na, stats);
    run_parallel(glide::offline_task_count(n_rows, stats.layout), worker);
  }
  const arma::vec& n_obs = stats.n_obs;
  const arma::vec& sum_w = stats.sum_w;
  const arma::mat& mean_xy = stats.mean_xy;
  const arma::cube cross_prod =
      glide::pair_cross_to_cube(stats.pair_cross, stats.layout);

  if (!x_is_matrix && !intercept) {
    arma::vec coefficients(n_rows, arma::fill::zeros);
    arma::vec std_error(n_rows, arma::fill::zeros);
    glide::GlideLmVecInterceptFALSE fit(cross_prod, n, n_rows, width, n_obs,
                                        sum_w, coefficients, r_squared,
                                        std_error);
    run_parallel(n_rows, fit);
    return result_list(coefficients, r_squared, std_error);
  }

  const int n_coefficients = intercept ? n_cols : n_cols - 1;
  arma::mat coefficients(n_rows, n_coefficients, arma::fill::zeros);
  arma::mat std_error(n_rows, n_coefficients, arma::fill::zeros);
  if (intercept) {
    glide::GlideLmMatInterceptTRUE fit(cross_prod, n, n_rows, n_cols, width,
                                       n_obs, sum_w, mean_xy, coefficients,
                                       r_squared, std_error);
    run_parallel(n_rows, fit);
    fit.rethrow_if_failed();
  } else {
    glide::GlideLmMatInterceptFALSE fit(cross_prod, n, n_rows, n_cols, width,
                                        n_obs, sum_w, coefficients, r_squared,
                                        std_error);
    run_parallel(n_rows, fit);
    fit.rethrow_if_failed();
  }
  return result_list(coefficients, r_squared, std_error);
}

namespace glide {

// The R-squared series of one windowed regression. Every regression of a call
// sees the same arguments and so would raise the same warnings: only the
// first one raises them.
inline arma::vec window_r_squared(SEXP x, const Rcpp::NumericVector& y,
                                  const WindowOptions& opt,
                                  bool first_regression) {
  const Rcpp::List fit =
      glide_lm_z(x, y, opt.width, opt.weights, opt.intercept, opt.min_obs,
                 opt.complete_obs, opt.mark_na, opt.online, first_regression);
  const Rcpp::NumericVector r_squared(fit["r.squared"]);
  return arma::vec(r_squared.begin(), r_squared.size());
}

}  // namespace glide

#endif  // TIDEWISE_HARNESS_GLIDE_LM_Z_H
