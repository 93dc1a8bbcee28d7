#include "shapley/shapley.h"

#include <R_ext/Rdynload.h>

// The one routine R may call. It has the shape of an Rcpp-generated export:
// random-number scope, argument conversion in order (the first failing
// conversion ends the call), and every failure turned into an R error that
// carries exactly the library's message.
extern "C" SEXP _tidewise_glide_shap(SEXP xSEXP, SEXP ySEXP, SEXP widthSEXP,
                                     SEXP weightsSEXP, SEXP interceptSEXP,
                                     SEXP min_obsSEXP, SEXP complete_obsSEXP,
                                     SEXP mark_naSEXP, SEXP onlineSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  Rcpp::traits::input_parameter<const int&>::type width(widthSEXP);
  // Views the data of a double vector; other types are converted first.
  Rcpp::traits::input_parameter<const arma::vec&>::type weights(weightsSEXP);
  Rcpp::traits::input_parameter<const bool&>::type intercept(interceptSEXP);
  Rcpp::traits::input_parameter<const int&>::type min_obs(min_obsSEXP);
  Rcpp::traits::input_parameter<const bool&>::type complete_obs(
      complete_obsSEXP);
  Rcpp::traits::input_parameter<const bool&>::type mark_na(mark_naSEXP);
  Rcpp::traits::input_parameter<const bool&>::type online(onlineSEXP);
  result = glide_shap(xSEXP, ySEXP, width, weights, intercept, min_obs,
                      complete_obs, mark_na, online);
  return result;
  END_RCPP
}

static const R_CallMethodDef call_entries[] = {
    {"_tidewise_glide_shap", (DL_FUNC)&_tidewise_glide_shap, 9},
    {NULL, NULL, 0}};

extern "C" void R_init_tidewise(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}
