#include <cmath>

#include "checks/checks.h"

namespace glide {

namespace {

// A single whole number of rows from 1 to the largest int.
bool is_row_count(SEXP value) {
  if (Rf_xlength(value) != 1 || OBJECT(value)) return false;
  if (TYPEOF(value) == INTSXP) {
    return INTEGER(value)[0] != NA_INTEGER && INTEGER(value)[0] >= 1;
  }
  if (TYPEOF(value) != REALSXP) return false;
  const double v = REAL(value)[0];
  return !std::isnan(v) && v == std::floor(v) && v >= 1.0 && v <= 2147483647.0;
}

// TRUE or FALSE.
bool is_flag(SEXP value) {
  return TYPEOF(value) == LGLSXP && Rf_xlength(value) == 1 &&
         LOGICAL(value)[0] != NA_LOGICAL;
}

double row_count(SEXP value) {
  return TYPEOF(value) == INTSXP ? INTEGER(value)[0] : REAL(value)[0];
}

// Weights of doubles, none NA, negative or infinite, enough for the longest
// window and not shrinking towards the newest row (which R explains).
bool are_usual_weights(SEXP weights, double n_rows, double width) {
  if (TYPEOF(weights) != REALSXP || OBJECT(weights)) return false;
  const R_xlen_t n = Rf_xlength(weights);
  if (n == 0 || static_cast<double>(n) < std::fmin(n_rows, width)) return false;
  const double* w = REAL(weights);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (!(w[i] >= 0.0 && w[i] < R_PosInf)) return false;
  }
  return !(n >= 3 && w[0] > w[n - 1]);
}

bool holds_infinite(SEXP values) {
  if (TYPEOF(values) != REALSXP) return false;
  const double* v = REAL(values);
  const R_xlen_t n = Rf_xlength(values);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (std::isinf(v[i])) return true;
  }
  return false;
}

}  // namespace

UsualArgs usual_window_args(SEXP x, SEXP y, SEXP width, SEXP weights,
                            SEXP intercept, SEXP min_obs, SEXP complete_obs,
                            SEXP mark_na, SEXP online, int n_rows) {
  UsualArgs quick;
  quick.usual = is_row_count(width) && is_row_count(min_obs) &&
                is_flag(intercept) && is_flag(mark_na) &&
                is_flag(complete_obs) && LOGICAL(complete_obs)[0] &&
                (Rf_isNull(online) || is_flag(online)) &&
                are_usual_weights(weights, n_rows, row_count(width));
  if (!quick.usual) return quick;
  if (Rf_isNull(online)) {
    const arma::vec w(REAL(weights), Rf_xlength(weights), false, true);
    quick.online = weights_allow_online(w, n_rows,
                                        static_cast<int>(row_count(width)));
  } else {
    quick.online = LOGICAL(online)[0];
  }
  quick.any_infinite = holds_infinite(x) || holds_infinite(y);
  return quick;
}

}  // namespace glide
