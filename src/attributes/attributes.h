#ifndef TIDEWISE_ATTRIBUTES_ATTRIBUTES_H
#define TIDEWISE_ATTRIBUTES_ATTRIBUTES_H

#include <Rcpp.h>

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

namespace detail {

// The class ts() gives n_cols series: a base R "ts" object of one column and
// an "mts" of several (a class copied unchanged would give a one-column
// "mts", or a several-column object that "ts" methods take for one series).
inline SEXP ts_class(int n_cols) {
  if (n_cols <= 1) return Rf_mkString("ts");
  SEXP names = Rf_protect(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("mts"));
  SET_STRING_ELT(names, 1, Rf_mkChar("ts"));
  SET_STRING_ELT(names, 2, Rf_mkChar("matrix"));
  Rf_unprotect(1);
  return names;
}

}  // namespace detail

// The row names of a matrix, or the names of a vector; NULL when it has none.
inline SEXP row_names(SEXP source) {
  if (!Rf_isMatrix(source)) return Rf_getAttrib(source, R_NamesSymbol);
  SEXP dimnames = Rf_getAttrib(source, R_DimNamesSymbol);
  return Rf_isNull(dimnames) ? R_NilValue : VECTOR_ELT(dimnames, 0);
}

// Output matrix of any number of columns, with the given column names (or
// NULL), the row names of a source of any shape (matrix or vector) and its
// time-series attributes; a base R "ts" source gives the class ts() would
// give the output's columns.
template <typename Target, typename Source>
void series_attr(Target& target, const Source& source, SEXP column_names) {
  // no names at all: no "dimnames", as a matrix without them has none
  SEXP rows = row_names(source);
  if (!Rf_isNull(rows) || !Rf_isNull(column_names)) {
    SEXP dimnames = Rf_protect(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(dimnames, 0, rows);
    SET_VECTOR_ELT(dimnames, 1, column_names);
    Rf_setAttrib(target, R_DimNamesSymbol, dimnames);
    Rf_unprotect(1);
  }
  static const char* const names[] = {"index", ".indexCLASS", ".indexTZ",
                                      "tclass", "tzone", "tsp"};
  for (const char* name : names) detail::copy_attribute(target, source, name);
  if (Rf_isNull(Rf_getAttrib(source, Rf_install("tsp")))) {
    detail::copy_attribute(target, source, "class");
  } else {
    SEXP cls = Rf_protect(detail::ts_class(Rf_ncols(target)));
    Rf_setAttrib(target, R_ClassSymbol, cls);
    Rf_unprotect(1);
  }
}

}  // namespace tidewise

#endif  // TIDEWISE_ATTRIBUTES_ATTRIBUTES_H
