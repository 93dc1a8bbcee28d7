#ifndef TIDEWISE_SHAPLEY_SHAP_COMMON_H
#define TIDEWISE_SHAPLEY_SHAP_COMMON_H

#include "attributes/outputs.h"
#include "checks/checks.h"
#include "checks/r_objects.h"
#include "driver/glide_lm.h"

#include <Rcpp.h>

// What the ways of computing the decomposition share: the arguments of one
// call and the R side of the outputs.
namespace glide {

constexpr int k_min_regressors = 1;
constexpr int k_max_regressors = 20;

inline void check_regressor_count(int p) {
  if (p < k_min_regressors || p > k_max_regressors) {
    Rcpp::stop("value of '%s' must be between %d and %d", "n_cols",
               k_min_regressors, k_max_regressors);
  }
}

inline Rcpp::NumericVector column_of(const Rcpp::NumericMatrix& m, int column) {
  const Rcpp::NumericMatrix::ConstColumn values = m.column(column);
  return Rcpp::NumericVector(values.begin(), values.end());
}

// The "dimnames" attribute as a list: empty when absent.
inline Rcpp::List dimnames_list(SEXP object) {
  SEXP dimnames = Rf_getAttrib(object, R_DimNamesSymbol);
  if (Rf_isNull(dimnames)) return Rcpp::List();
  return Rcpp::List(dimnames);
}

// R calls that may raise an R error or warning (which options(warn = 2)
// turns into an error) run under unwind protection: the error then unwinds
// the C++ frames as an exception instead of jumping over them.
template <typename Fn>
SEXP with_r_errors_unwinding(Fn&& fn) {
  return Rcpp::unwindProtect([&]() -> SEXP { return fn(); });
}

// R's attribute setters raise R errors for names that do not fit.
template <typename Fn>
void set_attributes_unwinding(Fn&& set_attributes) {
  with_r_errors_unwinding([&]() -> SEXP {
    set_attributes();
    return R_NilValue;
  });
}

// Names a list of per-response results after the response's columns.
inline Rcpp::List name_by_response(Rcpp::List outputs, SEXP y) {
  outputs.names() =
      dimnames_lm_y(dimnames_list(y), static_cast<int>(outputs.size()));
  return outputs;
}

}  // namespace glide

#endif  // TIDEWISE_SHAPLEY_SHAP_COMMON_H
