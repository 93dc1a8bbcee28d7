#ifndef TIDEWISE_ENTRY_R_CONVERSIONS_H
#define TIDEWISE_ENTRY_R_CONVERSIONS_H

#include "checks/checks.h"
#include "run/run.h"

#include <Rcpp.h>

#include <utility>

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

// Runs the computation of a routine. A condition R raised while it ran
// (glide::CallStopped: a user interrupt, a time limit) is raised again here,
// once the computation's frames have unwound: an interrupt as Rcpp's
// InterruptedException, which END_RCPP hands to R's interrupt handler, and
// an error as R's own condition object, through stop() under unwind
// protection, so that the routine's own frame unwinds before R's jump goes
// on. tryCatch(error = ) and try() then catch a time limit as they would in
// R code, and withCallingHandlers() sees either only after the C++ frames
// are gone.
template <typename Code>
SEXP computed(Code&& code) {
  Rcpp::RObject condition;
  try {
    return unwinding_r_jumps(std::forward<Code>(code));
  } catch (const glide::CallStopped& stopped) {
    if (stopped.is_interrupt()) throw Rcpp::internal::InterruptedException();
    condition = stopped.condition();
  }
  return unwinding_r_jumps([&] {
    SEXP stop_call = Rf_protect(Rf_lang2(Rf_install("stop"), condition));
    Rf_eval(stop_call, R_BaseEnv);
    Rf_unprotect(1);
    return R_NilValue;
  });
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
