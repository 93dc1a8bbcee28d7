#ifndef TIDEWISE_ATTRIBUTES_ATTRIBUTES_H
#define TIDEWISE_ATTRIBUTES_ATTRIBUTES_H

#include <RcppArmadillo.h>

namespace tidewise {

namespace detail {

// After a copy the target has the attribute exactly when the source has it:
// an absent attribute reads as NULL, and setting NULL removes it.
inline void copy_attribute(SEXP target, SEXP source, const char* name) {
  SEXP symbol = Rf_install(name);
  SEXP value = Rf_protect(Rf_getAttrib(source, symbol));
  Rf_setAttrib(target, symbol, value);
  Rf_unprotect(1);
}

// The time index with its class and time zone, in both the current xts
// storage ("tclass", "tzone") and the older one (".indexCLASS", ".indexTZ"),
// and the time base of a base R "ts" series ("tsp"), without which a copied
// "ts" class would describe a series with no times; the class comes last,
// once the object holds everything its class implies.
inline void copy_time_series(SEXP target, SEXP source) {
  static const char* const names[] = {"index",  ".indexCLASS", ".indexTZ",
                                      "tclass", "tzone",       "tsp",
                                      "class"};
  for (const char* name : names) copy_attribute(target, source, name);
}

}  // namespace detail

// Output matrix from a matrix input: its dimension names and time-series
// attributes.
template <typename Target, typename Source>
void xts_attr(Target& target, const Source& source) {
  detail::copy_attribute(target, source, "dimnames");
  detail::copy_time_series(target, source);
}

// Output (a vector with a "dim") given explicit dimension names, with the
// time-series attributes of another input.
template <typename Target, typename Source>
void xts_attr(Target& target, const Source& source, SEXP dimnames) {
  Rf_setAttrib(target, R_DimNamesSymbol, dimnames);
  detail::copy_time_series(target, source);
}

// Plain vector output from a vector input: no "dim", the input's names, and
// its index (or "ts" time base) and class.
template <typename Target, typename Source>
void vec_attr(Target& target, const Source& source) {
  Rf_setAttrib(target, R_DimSymbol, R_NilValue);
  SEXP names = Rf_protect(Rf_getAttrib(source, R_NamesSymbol));
  if (Rf_length(names) > 0) Rf_setAttrib(target, R_NamesSymbol, names);
  Rf_unprotect(1);
  detail::copy_attribute(target, source, "index");
  detail::copy_attribute(target, source, "tsp");
  detail::copy_attribute(target, source, "class");
}

}  // namespace tidewise

#endif  // TIDEWISE_ATTRIBUTES_ATTRIBUTES_H
