#include "entry/glide_lm_entry.h"
#include "shapley/shapley.h"

#include <R_ext/Rdynload.h>

#include <exception>

namespace {

// Runs code that calls into R under R's unwind protection and returns its
// value. An R error raised inside, or a warning that options(warn = 2) or a
// calling handler turns into a jump, leaves this function as a C++ exception,
// so the C++ frames above it unwind and release what they hold; END_RCPP then
// resumes the jump. A C++ exception raised inside is carried across R's C
// frames and rethrown here. A jump still skips the frames inside `code`, so
// those frames must not own anything while R may jump.
template <typename Code>
SEXP unwinding_r_jumps(Code&& code) {
  std::exception_ptr failure;
  const SEXP value = Rcpp::unwindProtect([&]() -> SEXP {
    try {
      return code();
    } catch (...) {
      failure = std::current_exception();
      return R_NilValue;
    }
  });
  if (failure) std::rethrow_exception(failure);
  return value;
}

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
SEXP as_double_storage(SEXP value) {
  return unwinding_r_jumps([&] { return Rcpp::r_cast<REALSXP>(value); });
}

}  // namespace

// The routine behind glide_shap(). Every argument is converted first, in the
// order of the signature (the first failing conversion ends the call), then
// x and y in the order the computation reads them: x first when either is a
// matrix, y first otherwise. Conversions can raise R conditions, and the
// computation calls into R, so each runs where a jump out of R unwinds the
// C++ frames; every failure reaches R as an error carrying exactly the
// library's message.
//
// No random-number scope: nothing here draws random numbers, and a scope is
// one more object a jump could skip (it would leave Rcpp's scope counter
// raised for the rest of the session).
extern "C" SEXP _tidewise_glide_shap(SEXP xSEXP, SEXP ySEXP, SEXP widthSEXP,
                                     SEXP weightsSEXP, SEXP interceptSEXP,
                                     SEXP min_obsSEXP, SEXP complete_obsSEXP,
                                     SEXP mark_naSEXP, SEXP onlineSEXP) {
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

  Rcpp::RObject x;
  Rcpp::RObject y;
  if (Rf_isMatrix(xSEXP) || Rf_isMatrix(ySEXP)) {
    x = as_double_storage(xSEXP);
    y = as_double_storage(ySEXP);
  } else {
    y = as_double_storage(ySEXP);
    x = as_double_storage(xSEXP);
  }

  // The computation keeps its own objects safe from jumps; running it here
  // too means an R error it lets through still releases what the entry holds.
  Rcpp::RObject result = unwinding_r_jumps([&] {
    return glide_shap(x, y, width, weights, intercept, min_obs, complete_obs,
                      mark_na, online);
  });
  return result;
  END_RCPP
}

static const R_CallMethodDef call_entries[] = {
    {"_tidewise_glide_shap", (DL_FUNC)&_tidewise_glide_shap, 9},
    {"_tidewise_glide_lm", (DL_FUNC)&_tidewise_glide_lm, 10},
    {NULL, NULL, 0}};

extern "C" void R_init_tidewise(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}
