#ifndef TIDEWISE_ENTRY_R_CONVERSIONS_H
#define TIDEWISE_ENTRY_R_CONVERSIONS_H

#include "checks/checks.h"
#include "run/run.h"

#include <Rcpp.h>

#include <cmath>
#include <vector>

// What a registered routine does with its arguments before the computation:
// each conversion can raise an R condition, so each runs where a jump out of
// R unwinds the C++ frames of the routine.
namespace tidewise {
namespace entry {

using glide::unwinding_r_jumps;

// A length-one argument as a C++ scalar, with Rcpp's messages for the wrong
// length or type. Coercion may warn (3e9 to an integer, 3+1i to anything).
template <typename T>
T as_scalar(SEXP value) {
  T converted{};
  unwinding_r_jumps([&]() -> SEXP {
    converted = Rcpp::as<T>(value);
    return R_NilValue;
  });
  return converted;
}

// An atomic vector in double storage, attributes kept (dim, dimnames, tsp,
// class and index of an xts series), as R's coercion keeps them; any other
// type fails with Rcpp's conversion message. Complex values with nonzero
// imaginary parts warn.
inline SEXP as_double_storage(SEXP value) {
  return unwinding_r_jumps([&] { return Rcpp::r_cast<REALSXP>(value); });
}

// The options of a windowed regression, converted in the order of the
// routine's signature: the first failing conversion ends the call.
inline glide::WindowOptions window_options(SEXP width, SEXP weights,
                                           SEXP intercept, SEXP min_obs,
                                           SEXP complete_obs, SEXP mark_na,
                                           SEXP online) {
  glide::WindowOptions opt;
  opt.width = as_scalar<int>(width);
  const Rcpp::NumericVector weight_values(as_double_storage(weights));
  opt.weights = arma::vec(weight_values.begin(), weight_values.size());
  opt.intercept = as_scalar<bool>(intercept);
  opt.min_obs = as_scalar<int>(min_obs);
  opt.complete_obs = as_scalar<bool>(complete_obs);
  opt.mark_na = as_scalar<bool>(mark_na);
  opt.online = as_scalar<bool>(online);
  return opt;
}

// The weight of each row of x, as `rows` (kept alive by the caller), for
// opt.row_scale: none when R passes NULL. The R functions check them first;
// these checks keep a direct call from reading past the data or weighing a
// row by a negative or non-finite number.
inline void row_weights(SEXP given, SEXP x, std::vector<double>& rows,
                        glide::WindowOptions& opt) {
  if (Rf_isNull(given)) return;
  if (!Rf_isReal(given)) {
    Rcpp::stop("'row_weights' must be a double vector");
  }
  const R_xlen_t n_rows = Rf_isMatrix(x) ? Rf_nrows(x) : Rf_xlength(x);
  if (Rf_xlength(given) != n_rows) {
    Rcpp::stop("'row_weights' must have one weight per row of 'x'");
  }
  rows.assign(REAL(given), REAL(given) + n_rows);
  for (double w : rows) {
    if (!(w >= 0.0) || !std::isfinite(w)) {
      Rcpp::stop("'row_weights' must be finite and not negative");
    }
  }
  opt.row_scale = rows.data();
}

// Whether a window whose columns are dependent drops them (TRUE) or is NA
// (FALSE), into opt.
inline void drop_dependent(SEXP given, glide::WindowOptions& opt) {
  if (!Rf_isLogical(given) || Rf_xlength(given) != 1 ||
      LOGICAL(given)[0] == NA_LOGICAL) {
    Rcpp::stop("'drop_dependent' must be TRUE or FALSE");
  }
  opt.drop_dependent = LOGICAL(given)[0] != 0;
}

// x and y in double storage, converted in the order the computation reads
// them: x first when either is a matrix, y first otherwise.
inline void data_arguments(SEXP x_given, SEXP y_given, Rcpp::RObject& x,
                           Rcpp::RObject& y) {
  if (Rf_isMatrix(x_given) || Rf_isMatrix(y_given)) {
    x = as_double_storage(x_given);
    y = as_double_storage(y_given);
  } else {
    y = as_double_storage(y_given);
    x = as_double_storage(x_given);
  }
}

}  // namespace entry
}  // namespace tidewise

#endif  // TIDEWISE_ENTRY_R_CONVERSIONS_H
