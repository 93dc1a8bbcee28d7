#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

// A character vector of exactly these strings.
bool are_strings(SEXP value, std::initializer_list<const char*> wanted) {
  if (TYPEOF(value) != STRSXP || Rf_xlength(value) !=
      static_cast<R_xlen_t>(wanted.size())) {
    return false;
  }
  R_xlen_t k = 0;
  for (const char* one : wanted) {
    const SEXP given = STRING_ELT(value, k++);
    if (given == NA_STRING || std::strcmp(CHAR(given), one) != 0) return false;
  }
  return true;
}

bool inherits_from(SEXP value, const char* name) {
  return OBJECT(value) && Rf_inherits(value, name);
}

// Doubles that need no conversion: a plain vector or matrix, a ts series,
// or a zoo or xts series without the "tsp" left over from a ts (no date,
// factor or other class whose storage R does not count as numbers).
bool is_usual_data(SEXP value) {
  if (TYPEOF(value) != REALSXP) return false;
  if (!OBJECT(value)) return true;
  if (inherits_from(value, "zoo")) {
    return Rf_isNull(Rf_getAttrib(value, R_TspSymbol));
  }
  return inherits_from(value, "ts");
}

// Two series cut from one: the same ts time base, or the same zoo index.
bool share_time_index(SEXP x, SEXP y) {
  const SEXP x_tsp = Rf_getAttrib(x, R_TspSymbol);
  const SEXP y_tsp = Rf_getAttrib(y, R_TspSymbol);
  if (Rf_xlength(x_tsp) == 3 && Rf_xlength(y_tsp) == 3 &&
      TYPEOF(x_tsp) == REALSXP && TYPEOF(y_tsp) == REALSXP &&
      inherits_from(x, "ts") && inherits_from(y, "ts")) {
    return REAL(x_tsp)[0] == REAL(y_tsp)[0] &&
           REAL(x_tsp)[1] == REAL(y_tsp)[1] && REAL(x_tsp)[2] == REAL(y_tsp)[2];
  }
  const SEXP index = Rf_install("index");
  const SEXP x_index = Rf_getAttrib(x, index);
  // identical()'s default flags
  return !Rf_isNull(x_index) &&
         R_compute_identical(x_index, Rf_getAttrib(y, index), 16);
}

bool quick_call_off() {
  const char* setting = std::getenv("TIDEWISE_QUICK_CALL");
  return setting != nullptr && std::strcmp(setting, "off") == 0;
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

UsualSplit usual_split_call(SEXP x, SEXP y, SEXP width, SEXP weights,
                            SEXP intercept, SEXP min_obs, SEXP complete_obs,
                            SEXP mark_na, SEXP online, SEXP row_weights,
                            SEXP singular, SEXP groups, SEXP always,
                            SEXP owen, SEXP method, int max_columns) {
  UsualSplit call;
  if (quick_call_off()) return call;
  if (!Rf_isNull(row_weights) || !Rf_isNull(groups) || !Rf_isNull(always) ||
      !(is_flag(owen) && !LOGICAL(owen)[0]) ||
      !(are_strings(method, {"exact", "sample"}) ||
        are_strings(method, {"exact"}))) {
    return call;
  }
  if (are_strings(singular, {"drop", "na"}) ||
      are_strings(singular, {"drop"})) {
    call.drop_dependent = true;
  } else if (are_strings(singular, {"na"})) {
    call.drop_dependent = false;
  } else {
    return call;
  }
  if (!is_usual_data(x) || !is_usual_data(y) || !Rf_isMatrix(x)) return call;
  const int n_rows = Rf_nrows(x);
  const int p = Rf_ncols(x);
  if (n_rows < 1 || p < 1 || p > max_columns ||
      Rf_isNull(Rf_GetColNames(Rf_getAttrib(x, R_DimNamesSymbol)))) {
    return call;
  }
  if (Rf_isMatrix(y) ? Rf_ncols(y) != 1 || Rf_nrows(y) != n_rows
                     : Rf_xlength(y) != n_rows) {
    return call;
  }
  if (OBJECT(x) && OBJECT(y) && !share_time_index(x, y)) return call;
  // weights of one per row are explained by R: they weigh positions
  if (Rf_xlength(weights) == n_rows && is_row_count(width) &&
      n_rows > row_count(width)) {
    return call;
  }
  const UsualArgs window = usual_window_args(x, y, width, weights, intercept,
                                             min_obs, complete_obs, mark_na,
                                             online, n_rows);
  if (!window.usual || window.any_infinite) return call;
  call.usual = true;
  call.online = window.online;
  return call;
}

}  // namespace glide
