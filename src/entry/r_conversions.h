#ifndef TIDEWISE_ENTRY_R_CONVERSIONS_H
#define TIDEWISE_ENTRY_R_CONVERSIONS_H

#include "checks/checks.h"
#include "run/run.h"

#include <Rcpp.h>

#include <cmath>
#include <string>
#include <utility>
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

// A logical flag: Rcpp's conversion, then NA refused as the R functions
// refuse it (Rcpp would read NA as TRUE).
inline bool as_flag(SEXP value, const char* name) {
  const bool flag = as_scalar<bool>(value);
  if (Rf_asLogical(value) == NA_LOGICAL) {
    Rcpp::stop("'%s' must be TRUE or FALSE, not NA", name);
  }
  return flag;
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
  opt.intercept = as_flag(intercept, "intercept");
  opt.min_obs = as_scalar<int>(min_obs);
  opt.complete_obs = as_flag(complete_obs, "complete_obs");
  opt.mark_na = as_flag(mark_na, "mark_na");
  opt.online = as_flag(online, "online");
  return opt;
}

// What the R functions call a value that is not numeric data.
inline std::string kind_of(SEXP value) {
  if (Rf_isFactor(value)) return "a factor";
  if (Rf_inherits(value, "Date")) return "a Date vector";
  if (Rf_inherits(value, "POSIXt")) return "a date-time vector";
  const bool numeric = TYPEOF(value) == REALSXP || TYPEOF(value) == INTSXP;
  return std::string("a ") +
         (numeric ? "numeric" : Rf_type2char(TYPEOF(value))) +
         (Rf_isMatrix(value) ? " matrix" : " vector");
}

// Data that R does not count as numbers, although their storage is: a
// factor would be regressed on its codes, a date on its days. Refused as the
// R functions refuse them; every other class of numeric or logical data (ts,
// xts) is what its storage holds.
inline void refuse_non_numeric(SEXP value, const char* name) {
  if (!OBJECT(value) || !Rf_isVectorAtomic(value)) return;
  bool numeric = false;
  unwinding_r_jumps([&] {
    const Rcpp::Function is_numeric("is.numeric", R_BaseEnv);
    const Rcpp::Function is_logical("is.logical", R_BaseEnv);
    numeric = Rcpp::as<bool>(is_numeric(value)) ||
              Rcpp::as<bool>(is_logical(value));
    return R_NilValue;
  });
  if (numeric) return;
  Rcpp::stop("'%s' must be numeric: a vector, matrix, ts or xts series, or "
             "data frame of numeric or logical columns, not %s",
             name, kind_of(value));
}

inline SEXP numeric_data(SEXP value, const char* name) {
  refuse_non_numeric(value, name);
  return as_double_storage(value);
}

// A vector of whole numbers (player numbers, pairs of players) read without
// Rcpp's truncation of 2.9 to 2 and with NA refused: `message` when one
// is not a whole number from low to high.
inline std::vector<int> whole_numbers(SEXP value, double low, double high,
                                      const char* message) {
  std::vector<double> given;
  unwinding_r_jumps([&] {
    given = Rcpp::as<std::vector<double>>(value);
    return R_NilValue;
  });
  std::vector<int> numbers;
  numbers.reserve(given.size());
  for (double v : given) {
    if (!(v >= low && v <= high) || v != std::floor(v)) Rcpp::stop(message);
    numbers.push_back(static_cast<int>(v));
  }
  return numbers;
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
// (FALSE); the second form sets it in opt.
inline bool drop_dependent(SEXP given) {
  if (!Rf_isLogical(given) || Rf_xlength(given) != 1 ||
      LOGICAL(given)[0] == NA_LOGICAL) {
    Rcpp::stop("'drop_dependent' must be TRUE or FALSE");
  }
  return LOGICAL(given)[0] != 0;
}

inline void drop_dependent(SEXP given, glide::WindowOptions& opt) {
  opt.drop_dependent = drop_dependent(given);
}

// x and y in double storage, converted in the order the computation reads
// them: x first when either is a matrix, y first otherwise.
inline void data_arguments(SEXP x_given, SEXP y_given, Rcpp::RObject& x,
                           Rcpp::RObject& y) {
  if (Rf_isMatrix(x_given) || Rf_isMatrix(y_given)) {
    x = numeric_data(x_given, "x");
    y = numeric_data(y_given, "y");
  } else {
    y = numeric_data(y_given, "y");
    x = numeric_data(x_given, "x");
  }
}

}  // namespace entry
}  // namespace tidewise

#endif  // TIDEWISE_ENTRY_R_CONVERSIONS_H
