/*
 * Allocates the R objects that hold a call's results, dresses them with names and time attributes,
 * and attaches records and classes to finished values. A CallOutputs allocates everything in its
 * constructor, hands out pointers through values() for the numbers to be written, and sets the
 * attributes in finish(), in place. dressed_like_call() sends results that already exist in R
 * through the same dress(), on copies whose shape is read from their own dimensions. The functions
 * that return a fresh SEXP leave it unprotected, so a caller must protect or store it before R
 * allocates again.
 */
#include "attributes/outputs.h"

#include "attributes/attributes.h"
#include "checks/r_objects.h"
#include "run/run.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace glide {

namespace outputs {

SEXP new_series(int n, const OutputSeries& wanted, bool source_is_matrix) {
  // Only a source_column series of a vector source goes without a "dim"; with a matrix source it
  // becomes n x n_cols, so that dress() can give it a column name.
  const bool vector =
      wanted.shape == OutputSeries::Shape::source_column && !source_is_matrix;
  SEXP series;
  if (wanted.shape == OutputSeries::Shape::array) {
    series = Rf_alloc3DArray(REALSXP, n, wanted.n_cols, wanted.depth);
  } else if (vector) {
    series = Rf_allocVector(REALSXP, n);
  } else {
    series = Rf_allocMatrix(REALSXP, n, wanted.n_cols);
  }
  // R leaves newly allocated doubles uninitialised, so a series marked cleared_by_rows holds
  // arbitrary values until the computation has written every row.
  if (!wanted.cleared_by_rows) {
    std::fill(REAL(series), REAL(series) + Rf_xlength(series), 0.0);
  }
  return series;
}

// The elements of one response: its single series, or a list of them named
// by series.
SEXP new_response(int n, const std::vector<OutputSeries>& series,
                  bool source_is_matrix) {
  // One series is returned bare, not as a list of length one; series_of() makes the same test on
  // the number of series and must stay in step with this.
  if (series.size() == 1) return new_series(n, series[0], source_is_matrix);
  const int n_series = static_cast<int>(series.size());
  SEXP list = Rf_protect(Rf_allocVector(VECSXP, n_series));
  SEXP names = Rf_protect(Rf_allocVector(STRSXP, n_series));
  for (int k = 0; k < n_series; ++k) {
    // The new series goes straight into the protected list, which keeps it alive while the next
    // one is allocated.
    SET_VECTOR_ELT(list, k, new_series(n, series[k], source_is_matrix));
    SET_STRING_ELT(names, k, Rf_mkChar(series[k].name.c_str()));
  }
  Rf_setAttrib(list, R_NamesSymbol, names);
  Rf_unprotect(2);
  return list;
}

void dress(SEXP target, SEXP source, const OutputSeries& wanted) {
  if (wanted.shape == OutputSeries::Shape::array) {
    SEXP dimnames = Rf_protect(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(dimnames, 0, tidewise::row_names(source));
    SET_VECTOR_ELT(dimnames, 1, wanted.column_names);
    SET_VECTOR_ELT(dimnames, 2, wanted.depth_names);
    Rf_setAttrib(target, R_DimNamesSymbol, dimnames);
    Rf_unprotect(1);
  } else if (wanted.shape == OutputSeries::Shape::matrix) {
    tidewise::series_attr(target, source, wanted.column_names);
  } else if (Rf_isMatrix(source)) {
    // A source_column series of a matrix source has one column, so its name serves as a
    // column-names vector of length one.
    SEXP name = Rf_protect(Rf_mkString(wanted.name.c_str()));
    tidewise::series_attr(target, source, name);
    Rf_unprotect(1);
  } else {
    tidewise::vec_attr(target, source);
  }
}

// The description of a series that `value` already has the shape of.
OutputSeries shape_of(SEXP value) {
  using Shape = OutputSeries::Shape;
  SEXP dims = Rf_getAttrib(value, R_DimSymbol);
  SEXP dimnames = Rf_getAttrib(value, R_DimNamesSymbol);
  auto names_of = [&](int k) {
    return Rf_isNull(dimnames) ? R_NilValue : VECTOR_ELT(dimnames, k);
  };
  // A NULL "dim" has length 0 and falls through to the plain vector at the end. Dimensions 100 x 3
  // x 5 give n_cols 3 and depth 5.
  if (Rf_length(dims) == 3) {
    return {"", Shape::array, INTEGER(dims)[1], names_of(1), INTEGER(dims)[2],
            names_of(2)};
  }
  if (Rf_length(dims) == 2) {
    return {"", Shape::matrix, INTEGER(dims)[1], names_of(1)};
  }
  return {"", Shape::source_column, 1, R_NilValue};
}

SEXP dressed_copy(SEXP value, SEXP source, int n_rows) {
  if (TYPEOF(value) == VECSXP) {
    // The shallow copy has its own slots but shares the elements, so replacing each slot with a
    // dressed copy leaves the caller's list unchanged at every depth.
    SEXP copy = Rf_protect(Rf_shallow_duplicate(value));
    for (R_xlen_t k = 0; k < Rf_xlength(copy); ++k) {
      SET_VECTOR_ELT(copy, k, dressed_copy(VECTOR_ELT(copy, k), source, n_rows));
    }
    Rf_unprotect(1);
    return copy;
  }
  if (TYPEOF(value) != REALSXP) {
    Rf_error("the output to dress must hold double series or lists of them");
  }
  SEXP dims = Rf_getAttrib(value, R_DimSymbol);
  const int rows = Rf_isNull(dims) ? Rf_length(value) : INTEGER(dims)[0];
  if (rows != n_rows) {
    Rf_error("a series of the output has %d rows, but the data have %d", rows,
             n_rows);
  }
  // dress() treats a vector's description under a matrix source as a one-column matrix and sets
  // dimnames, which R refuses on an object without "dim".
  if (Rf_isNull(dims) && Rf_isMatrix(source)) {
    Rf_error("a series of the output is a vector, but the data are a matrix");
  }
  SEXP copy = Rf_protect(Rf_duplicate(value));
  // The names in this description belong to `copy`, so it must stay protected until dress() has
  // finished.
  const OutputSeries wanted = shape_of(copy);
  dress(copy, source, wanted);
  Rf_unprotect(1);
  return copy;
}

}  // namespace outputs

// `source` is kept as a bare pointer, so the caller must keep it protected until finish() has read
// its attributes.
CallOutputs::CallOutputs(int n, int q, SEXP source,
                         std::vector<OutputSeries> series)
    : n_(n), q_(q), source_(source), series_(std::move(series)) {
  const bool source_is_matrix = Rf_isMatrix(source);
  responses_ = unwinding_r_jumps([&] {
    SEXP list = Rf_protect(Rf_allocVector(VECSXP, q));
    for (int z = 0; z < q; ++z) {
      SET_VECTOR_ELT(list, z,
                     outputs::new_response(n, series_, source_is_matrix));
    }
    Rf_unprotect(1);
    return list;
  });
}

SEXP CallOutputs::series_of(int z, std::size_t k) const {
  SEXP response = VECTOR_ELT(responses_, z);
  return series_.size() == 1 ? response
                             : VECTOR_ELT(response, static_cast<R_xlen_t>(k));
}

double* CallOutputs::values(int z, std::size_t k) const {
  return REAL(series_of(z, k));
}

SEXP CallOutputs::finish(SEXP y, bool by_response) const {
  unwinding_r_jumps([&] {
    for (int z = 0; z < q_; ++z) {
      for (std::size_t k = 0; k < series_.size(); ++k) {
        outputs::dress(series_of(z, k), source_, series_[k]);
      }
    }
    if (by_response) {
      SEXP dimnames = Rf_getAttrib(y, R_DimNamesSymbol);
      const Rcpp::List given =
          Rf_isNull(dimnames) ? Rcpp::List() : Rcpp::List(dimnames);
      Rf_setAttrib(responses_, R_NamesSymbol, dimnames_lm_y(given, q_));
    }
    return R_NilValue;
  });
  // Without by_response only the first response is returned, which needs q to be at least 1.
  return by_response ? static_cast<SEXP>(responses_) : VECTOR_ELT(responses_, 0);
}

SEXP dressed_like_call(SEXP value, SEXP source) {
  const int n_rows = Rf_isMatrix(source) ? Rf_nrows(source) : Rf_length(source);
  return outputs::dressed_copy(value, source, n_rows);
}

SEXP with_record(SEXP value, SEXP record, SEXP classes) {
  if (TYPEOF(record) != VECSXP) Rcpp::stop("'record' must be a named list");
  const SEXP names = Rf_getAttrib(record, R_NamesSymbol);
  // An empty list without a names attribute is refused too, since its names are NULL and not a
  // character vector.
  if (TYPEOF(names) != STRSXP || Rf_xlength(names) != Rf_xlength(record)) {
    Rcpp::stop("'record' must be a named list");
  }
  if (!Rf_isNull(classes) && TYPEOF(classes) != STRSXP) {
    Rcpp::stop("'classes' must be a character vector or NULL");
  }
  Rcpp::Shield<SEXP> copy(Rf_shallow_duplicate(value));
  for (R_xlen_t k = 0; k < Rf_xlength(record); ++k) {
    const SEXP name = STRING_ELT(names, k);
    if (name == NA_STRING || CHAR(name)[0] == '\0') {
      Rcpp::stop("'record' must be a named list");
    }
    Rf_setAttrib(copy, Rf_installChar(name), VECTOR_ELT(record, k));
  }
  // Set after the record, so that `classes` wins over an element of the record named "class".
  if (!Rf_isNull(classes)) Rf_setAttrib(copy, R_ClassSymbol, classes);
  return copy;
}

SEXP split_classes(SEXP values) {
  const SEXP own = Rf_getAttrib(values, R_ClassSymbol);
  if (Rf_isNull(own)) {
    const bool matrix = Rf_isMatrix(values);
    if (!matrix && !Rf_isArray(values)) {
      Rcpp::stop("a split's values must be a matrix or a series of them");
    }
    // A matrix gets "glide_split", "matrix", "array"; an array of another rank has no "matrix", so
    // "array" moves up to slot 1.
    Rcpp::Shield<SEXP> classes(Rf_allocVector(STRSXP, matrix ? 3 : 2));
    SET_STRING_ELT(classes, 0, Rf_mkChar("glide_split"));
    if (matrix) SET_STRING_ELT(classes, 1, Rf_mkChar("matrix"));
    SET_STRING_ELT(classes, matrix ? 2 : 1, Rf_mkChar("array"));
    return classes;
  }
  const R_xlen_t n_own = Rf_xlength(own);
  // Counts the classes other than "glide_split", so that splitting a split again does not repeat
  // it: from "glide_split", "xts", "zoo" two are kept, and the result has three again, in the same
  // order.
  R_xlen_t kept = 0;
  for (R_xlen_t k = 0; k < n_own; ++k) {
    kept += std::strcmp(CHAR(STRING_ELT(own, k)), "glide_split") != 0;
  }
  Rcpp::Shield<SEXP> classes(Rf_allocVector(STRSXP, kept + 1));
  SET_STRING_ELT(classes, 0, Rf_mkChar("glide_split"));
  R_xlen_t at = 1;
  for (R_xlen_t k = 0; k < n_own; ++k) {
    const SEXP name = STRING_ELT(own, k);
    if (std::strcmp(CHAR(name), "glide_split") != 0) {
      SET_STRING_ELT(classes, at++, name);
    }
  }
  return classes;
}

SEXP as_split(SEXP values, SEXP record) {
  // Shielded because with_record() allocates its copy before it sets the class.
  Rcpp::Shield<SEXP> classes(split_classes(values));
  return with_record(values, record, classes);
}

}  // namespace glide
