#include "entry/glide_lm_entry.h"

#include "driver/glide_lm.h"
#include "entry/r_conversions.h"

#include <string>

// As _tidewise_glide_shap: every argument is converted first, in the order
// of the signature (the first failing conversion ends the call), then x and
// y in the order the computation reads them, x first when either is a
// matrix; each conversion, and the computation, runs where a jump out of R
// unwinds the C++ frames, and every failure reaches R as an error carrying
// exactly the library's message. No random-number scope: nothing here draws
// random numbers.
extern "C" SEXP _tidewise_glide_lm(SEXP xSEXP, SEXP ySEXP, SEXP widthSEXP,
                                   SEXP weightsSEXP, SEXP interceptSEXP,
                                   SEXP min_obsSEXP, SEXP complete_obsSEXP,
                                   SEXP mark_naSEXP, SEXP onlineSEXP,
                                   SEXP x_nameSEXP) {
  using tidewise::entry::as_double_storage;
  using tidewise::entry::as_scalar;
  using tidewise::entry::unwinding_r_jumps;
  BEGIN_RCPP
  const int width = as_scalar<int>(widthSEXP);
  Rcpp::NumericVector weights_values(as_double_storage(weightsSEXP));
  // Views the R vector's data: the weights are never copied.
  const arma::vec weights(weights_values.begin(), weights_values.size(),
                          false);
  const bool intercept = as_scalar<bool>(interceptSEXP);
  const int min_obs = as_scalar<int>(min_obsSEXP);
  const bool complete_obs = as_scalar<bool>(complete_obsSEXP);
  const bool mark_na = as_scalar<bool>(mark_naSEXP);
  const bool online = as_scalar<bool>(onlineSEXP);
  const std::string x_name = as_scalar<std::string>(x_nameSEXP);

  Rcpp::RObject x;
  Rcpp::RObject y;
  if (Rf_isMatrix(xSEXP) || Rf_isMatrix(ySEXP)) {
    x = as_double_storage(xSEXP);
    y = as_double_storage(ySEXP);
  } else {
    y = as_double_storage(ySEXP);
    x = as_double_storage(xSEXP);
  }

  Rcpp::RObject result = unwinding_r_jumps([&] {
    return glide_lm(x, y, width, weights, intercept, min_obs, complete_obs,
                    mark_na, online, x_name);
  });
  return result;
  END_RCPP
}
