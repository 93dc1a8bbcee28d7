/*
 * Answers a whole R call in one step. usual_split() first asks whether the call is one it handles
 * and returns NULL before any computing if not. Otherwise it sets the window options, computes the
 * windows with each column as its own player, and passes the raw output list to finished_split().
 * That adds the record and, where needs_warning() says so, pairs the result with the windows'
 * codes. Fresh R objects are kept protected, or stored at once in a protected list, because each
 * later allocation may run the garbage collector.
 */
#include "entry/usual_split.h"

#include "attributes/outputs.h"
#include "entry/r_conversions.h"
#include "shapley/rule_table.h"
#include "shapley/shap_common.h"
#include "shapley/shapley.h"
#include "window_stats/window_stats.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace tidewise {
namespace entry {

namespace {

// The element of a list named `name`, or NULL.
SEXP element(SEXP list, const char* name) {
  // The first match wins. A name that is absent gives R_NilValue, which dropped_windows() counts
  // as 0. The element is protected only as long as its list is.
  const SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t k = 0; k < Rf_xlength(list); ++k) {
    if (std::strcmp(CHAR(STRING_ELT(names, k)), name) == 0) {
      return VECTOR_ELT(list, k);
    }
  }
  return R_NilValue;
}

// The response's name: the name of y's one column, or as its user wrote it.
SEXP response_name(SEXP y, SEXP written) {
  // NA is tested before CHAR(), which would read it as the text "NA". A matrix without column
  // names has length 0 here and falls through to `written`, as does one of several columns.
  if (Rf_isMatrix(y)) {
    const SEXP column = Rf_GetColNames(Rf_getAttrib(y, R_DimNamesSymbol));
    if (Rf_xlength(column) == 1 && STRING_ELT(column, 0) != NA_STRING &&
        CHAR(STRING_ELT(column, 0))[0] != '\0') {
      return Rf_ScalarString(STRING_ELT(column, 0));
    }
  }
  return written;
}

// The weights in words: "equal" as R's weights_text() says it first, every
// other account asked of it.
SEXP weights_in_words(SEXP weights, int n_rows, SEXP width, SEXP words) {
  const double* w = REAL(weights);
  const auto [low, high] = std::minmax_element(w, w + Rf_xlength(weights));
  // The comparison is exact: 0.5 throughout is "equal", but weights that differ by a rounding
  // error are worded by R.
  if (*low == *high) return Rf_mkString("equal");
  Rcpp::Shield<SEXP> n(Rf_ScalarInteger(n_rows));
  // The call's head is the function itself, not a symbol, so evaluating it in the base environment
  // needs no lookup of its name.
  Rcpp::Shield<SEXP> call(Rf_lang5(element(words, "weights_text"), weights,
                                   n, width, R_NilValue));
  return Rf_eval(call, R_BaseEnv);
}

// How many windows are NA, by the reasons R names.
SEXP na_window_counts(const double* why, int n, SEXP reasons) {
  const R_xlen_t n_reasons = Rf_xlength(reasons);
  Rcpp::Shield<SEXP> counts(Rf_allocVector(INTSXP, n_reasons));
  std::fill(INTEGER(counts), INTEGER(counts) + n_reasons, 0);
  for (int i = 0; i < n; ++i) {
    const int code = static_cast<int>(why[i]);
    // Codes start at 1 and slots at 0; a window with code 0 has values and is not counted. Codes
    // 0, 2, 2, 1 with three reasons give 1, 2, 0.
    if (code >= 1 && code <= n_reasons) ++INTEGER(counts)[code - 1];
  }
  Rf_setAttrib(counts, R_NamesSymbol, reasons);
  return counts;
}

// The sum of the entries, NA ones skipped: 1, 0, NA, 1 gives 2.
int dropped_windows(SEXP dropped) {
  if (Rf_isNull(dropped)) return 0;
  const double* d = REAL(dropped);
  double total = 0.0;
  for (R_xlen_t i = 0; i < Rf_xlength(dropped); ++i) {
    if (!std::isnan(d[i])) total += d[i];
  }
  return static_cast<int>(total);
}

// The windows R warns about: singular or ill-conditioned ones, or all of
// them NA.
bool needs_warning(SEXP counts, int n) {
  const int* by_reason = INTEGER(counts);
  const int total = std::accumulate(by_reason, by_reason + Rf_xlength(counts), 0);
  const auto count_of = [&](glide::NaReason reason) {
    // The reasons from R must follow the order of NaReason, since the code is used as a position.
    return by_reason[static_cast<int>(reason) - 1];
  };
  // Of 100 windows, 40 NA for some other reason give no warning, while 100 do.
  return count_of(glide::NaReason::singular) > 0 ||
         count_of(glide::NaReason::ill_conditioned) > 0 || total >= n;
}

// The split of the library's output of one response, with its record.
SEXP finished_split(SEXP output, SEXP x, SEXP y, SEXP width, SEXP weights,
                    SEXP min_obs, SEXP response, SEXP words) {
  const int n = Rf_nrows(x);
  const SEXP why = element(output, "why.na");
  const SEXP record_names = element(words, "record");
  Rcpp::Shield<SEXP> record(Rf_allocVector(VECSXP, 7));
  // The names are matched to the seven slots by position, so their order in R must be the order of
  // filling below.
  Rf_setAttrib(record, R_NamesSymbol, record_names);
  SET_VECTOR_ELT(record, 0, response_name(y, response));
  SET_VECTOR_ELT(record, 1,
                 Rf_GetColNames(Rf_getAttrib(x, R_DimNamesSymbol)));
  SET_VECTOR_ELT(record, 2, Rf_ScalarInteger(Rf_asInteger(width)));
  SET_VECTOR_ELT(record, 3, weights_in_words(weights, n, width, words));
  SET_VECTOR_ELT(record, 4, Rf_ScalarInteger(Rf_asInteger(min_obs)));
  SET_VECTOR_ELT(record, 5,
                 na_window_counts(REAL(why), n, element(words, "reasons")));
  SET_VECTOR_ELT(record, 6,
                 Rf_ScalarInteger(dropped_windows(element(output, "dropped"))));
  Rcpp::Shield<SEXP> split(glide::as_split(element(output, "values"), record));
  if (!needs_warning(VECTOR_ELT(record, 5), n)) return split;
  // with the codes of the windows, as R's as.integer() gives them
  Rcpp::Shield<SEXP> codes(Rf_allocVector(INTSXP, n));
  for (int i = 0; i < n; ++i) {
    const double code = REAL(why)[i];
    // NA is handled apart because converting a NaN to int is undefined in C++.
    INTEGER(codes)[i] = std::isnan(code) ? NA_INTEGER : static_cast<int>(code);
  }
  Rcpp::Shield<SEXP> with_codes(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(with_codes, 0, split);
  SET_VECTOR_ELT(with_codes, 1, codes);
  return with_codes;
}

}  // namespace

SEXP usual_split(SEXP x, SEXP y, SEXP width, SEXP weights, SEXP intercept,
                 SEXP min_obs, SEXP complete_obs, SEXP mark_na, SEXP online,
                 SEXP row_weights, SEXP singular, SEXP groups, SEXP always,
                 SEXP owen, SEXP method, SEXP response, SEXP words) {
  const glide::UsualSplit call = glide::usual_split_call(
      x, y, width, weights, intercept, min_obs, complete_obs, mark_na, online,
      row_weights, singular, groups, always, owen, method,
      glide::k_max_regressors);
  if (!call.usual) return R_NilValue;
  // The online choice settled in `call` goes into the options, not the caller's `online`.
  Rcpp::Shield<SEXP> online_flag(Rf_ScalarLogical(call.online));
  glide::WindowOptions opt = window_options(
      width, weights, intercept, min_obs, complete_obs, mark_na, online_flag);
  opt.drop_dependent = call.drop_dependent;
  // Three columns give players 1, 2, 3.
  std::vector<int> player_of(Rf_ncols(x));
  std::iota(player_of.begin(), player_of.end(), 1);
  const SEXP value_names = Rf_GetColNames(Rf_getAttrib(x, R_DimNamesSymbol));
  const glide::RuleRow& rule = glide::rule_named("shapley");
  Rcpp::RObject output = computed([&] {
    return glide_players(x, y, opt, player_of, rule, value_names,
                         R_NilValue);
  });
  // Building the result allocates and evaluates R code, and an R error there jumps past C++
  // destructors, such as those of `player_of` and `opt`, unless it is caught on the way.
  return unwinding_r_jumps([&] {
    return finished_split(output, x, y, width, weights, min_obs, response,
                          words);
  });
}

}  // namespace entry
}  // namespace tidewise
