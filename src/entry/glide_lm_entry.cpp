#include "entry/glide_lm_entry.h"

#include "driver/glide_lm.h"
#include "entry/r_conversions.h"

#include <string>
#include <vector>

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
                                   SEXP x_nameSEXP, SEXP row_weightsSEXP,
                                   SEXP drop_dependentSEXP) {
  using tidewise::entry::as_scalar;
  using tidewise::entry::data_arguments;
  using tidewise::entry::window_options;
  BEGIN_RCPP
  glide::WindowOptions opt =
      window_options(widthSEXP, weightsSEXP, interceptSEXP, min_obsSEXP,
                     complete_obsSEXP, mark_naSEXP, onlineSEXP);
  const std::string x_name = as_scalar<std::string>(x_nameSEXP);
  Rcpp::RObject x;
  Rcpp::RObject y;
  data_arguments(xSEXP, ySEXP, x, y);
  std::vector<double> weight_of_row;
  tidewise::entry::row_weights(row_weightsSEXP, x, weight_of_row, opt);
  tidewise::entry::drop_dependent(drop_dependentSEXP, opt);

  Rcpp::RObject result =
      tidewise::entry::computed([&] { return glide_lm(x, y, opt, x_name); });
  return result;
  END_RCPP
}
