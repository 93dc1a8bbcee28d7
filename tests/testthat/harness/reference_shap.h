// Shapley contributions by one full windowed regression per subset and
// response column, on the rows where the response and every regressor are
// present. Far too slow for use; the tests hold the package's own path to it.
// Compiled into the test harness only, which includes it once.
#ifndef TIDEWISE_HARNESS_REFERENCE_SHAP_H
#define TIDEWISE_HARNESS_REFERENCE_SHAP_H

#include "attributes/attributes.h"
#include "checks/checks.h"
#include "driver/glide_lm.h"
#include "shapley/shap_common.h"

#include <algorithm>
#include <vector>

namespace reference {

using glide::WindowOptions;
using glide::column_of;
using glide::name_by_response;
using glide::set_attributes_unwinding;
using glide::window_r_squared;

// Every coalition of the p regressor columns (subset k holds column j when
// bit j of k is set), paired for the marginal contribution of each column,
// with the Shapley weight of each coalition size.
struct Coalitions {
  explicit Coalitions(int p);

  int n_subsets;
  arma::umat subset_members;  // (j, k): j + 1 when subset k holds column j
  arma::ivec subset_size;
  std::vector<arma::uvec> subset_cols;
  arma::vec shap_weight;  // k! (p - 1 - k)! / p! for a coalition of k
  // For column j, entry x of subsets_with[j] is entry x of
  // subsets_without[j] with column j added.
  std::vector<arma::uvec> subsets_with;
  std::vector<arma::uvec> subsets_without;
  std::vector<arma::ivec> sizes_without;
};

Coalitions::Coalitions(int p)
    : n_subsets(1 << p),
      subset_members(p, n_subsets, arma::fill::zeros),
      subset_size(n_subsets, arma::fill::zeros),
      subset_cols(n_subsets),
      shap_weight(p, arma::fill::zeros),
      subsets_with(p),
      subsets_without(p),
      sizes_without(p) {
  for (int k = 0; k < n_subsets; ++k) {
    for (int j = 0; j < p; ++j) {
      if (k & (1 << j)) {
        subset_members(j, k) = j + 1;
        ++subset_size[k];
      }
    }
  }
  for (int k = 1; k < n_subsets; ++k) {
    subset_cols[k] = arma::find(subset_members.col(k));
  }
  shap_weight[0] = 1.0 / p;
  for (int k = 1; k < p; ++k) {
    shap_weight[k] = shap_weight[k - 1] * static_cast<double>(k) /
                     static_cast<double>(p - k);
  }
  for (int j = 0; j < p; ++j) {
    const arma::urowvec members = subset_members.row(j);
    subsets_with[j] = arma::find(members);
    subsets_without[j] = arma::find(members == 0);
    sizes_without[j] = subset_size.elem(subsets_without[j]);
  }
}

// Adds, for every column j, the weighted gains in R-squared of adding j to
// each coalition that lacks it, coalitions in ascending order.
void accumulate_contributions(const Coalitions& coalitions,
                              const arma::mat& rsq_table, arma::mat& contrib) {
  const arma::uword n = rsq_table.n_rows;
  for (arma::uword j = 0; j < contrib.n_cols; ++j) {
    const arma::uvec& with = coalitions.subsets_with[j];
    const arma::uvec& without = coalitions.subsets_without[j];
    const arma::ivec& sizes = coalitions.sizes_without[j];
    for (arma::uword x = 0; x < with.n_elem; ++x) {
      const double weight = coalitions.shap_weight[sizes[x]];
      const double* r_with = rsq_table.colptr(with[x]);
      const double* r_without = rsq_table.colptr(without[x]);
      double* out = contrib.colptr(j);
      for (arma::uword t = 0; t < n; ++t) {
        out[t] += (r_with[t] - r_without[t]) * weight;
      }
    }
  }
}

// The response with every row where a regressor is missing set missing too,
// so that every subset regression of a window uses the same rows.
Rcpp::NumericVector masked_response(const Rcpp::NumericVector& response,
                                    const arma::mat& x_values) {
  Rcpp::NumericVector masked = Rcpp::clone(response);
  for (arma::uword i = 0; i < x_values.n_rows; ++i) {
    if (x_values.row(i).has_nan()) masked[i] = NA_REAL;
  }
  return masked;
}

SEXP shap_matrix_x(const SEXP& x, const SEXP& y, const WindowOptions& opt) {
  const Rcpp::NumericMatrix x_matrix(x);
  const int n = x_matrix.nrow();
  const int p = x_matrix.ncol();
  const arma::mat x_values(x_matrix.begin(), n, p);
  const bool y_is_matrix = Rf_isMatrix(y);
  const Rcpp::NumericMatrix y_matrix =
      y_is_matrix ? Rcpp::NumericMatrix(y) : Rcpp::NumericMatrix(0, 0);
  const Rcpp::NumericVector y_vector =
      y_is_matrix ? Rcpp::NumericVector(0) : Rcpp::NumericVector(y);

  glide::check_regressor_count(p);
  const Coalitions coalitions(p);

  const int q = y_is_matrix ? y_matrix.ncol() : 1;
  arma::mat rsq_table(n, coalitions.n_subsets, arma::fill::zeros);
  arma::mat contrib(n, p, arma::fill::zeros);
  Rcpp::List outputs(q);
  for (int z = 0; z < q; ++z) {
    if (z > 0) {
      rsq_table.zeros();
      contrib.zeros();
    }
    const Rcpp::NumericVector response = masked_response(
        y_is_matrix ? column_of(y_matrix, z) : y_vector, x_values);
    // Without rows there is nothing to copy or add up, but every regression
    // still checks its arguments; Armadillo's views of an empty matrix
    // would hand out null column pointers.
    for (int k = 1; k < coalitions.n_subsets; ++k) {
      const arma::uvec& cols = coalitions.subset_cols[k];
      Rcpp::NumericMatrix subset_x(n, static_cast<int>(cols.n_elem));
      for (arma::uword c = 0; n > 0 && c < cols.n_elem; ++c) {
        std::copy(x_values.colptr(cols[c]), x_values.colptr(cols[c]) + n,
                  subset_x.begin() + c * n);
      }
      const arma::vec rsq =
          window_r_squared(subset_x, response, opt, z == 0 && k == 1);
      if (n > 0) rsq_table.col(k) = rsq;
    }
    if (n > 0) accumulate_contributions(coalitions, rsq_table, contrib);

    Rcpp::NumericMatrix output = glide::r_matrix(contrib);
    set_attributes_unwinding([&] { tidewise::xts_attr(output, x); });
    outputs[z] = output;
  }
  if (y_is_matrix && q != 1) return name_by_response(outputs, y);
  return outputs[0];
}

}  // namespace reference

SEXP glide_shap_reference(const SEXP& x, const SEXP& y, const int& width,
                          const arma::vec& weights, const bool& intercept,
                          const int& min_obs, const bool& complete_obs,
                          const bool& mark_na, const bool& online) {
  const glide::WindowOptions opt{width, weights, intercept, min_obs,
                                 complete_obs, mark_na, online};
  if (!Rf_isMatrix(x)) return glide_shap(x, y, opt);
  return reference::shap_matrix_x(x, y, opt);
}

#endif  // TIDEWISE_HARNESS_REFERENCE_SHAP_H
