#ifndef TIDEWISE_ATTRIBUTES_OUTPUTS_H
#define TIDEWISE_ATTRIBUTES_OUTPUTS_H

// The R value a call returns, described once: for every response the same
// series (n rows each, sharing the time index of one source), allocated
// before any working memory and dressed with names and time attributes in
// one place, on the R thread.

#include <Rcpp.h>

#include <algorithm>
#include <string>
#include <vector>

namespace glide {

// One series of a response's result. A `matrix` series is an n x n_cols
// matrix with the given column names (a character vector, or NULL for
// none). A `source_column` series has the shape of one column of the
// source: an n x 1 matrix whose column is named `name` when the source is a
// matrix, a plain vector otherwise. An `array` series is n x n_cols x depth,
// with the source's row names and the given names of its other dimensions,
// and no time-series class (R has none for arrays).
struct OutputSeries {
  enum class Shape { matrix, source_column, array };

  std::string name;
  Shape shape;
  int n_cols;
  SEXP column_names;
  int depth = 1;
  SEXP depth_names = R_NilValue;
  // The computation clears each row before it fills it, on the worker
  // threads: the R thread need not zero the series first, which would be
  // the one serial pass over the largest outputs.
  bool cleared_by_rows = false;
};

// A new R double matrix of an Armadillo matrix's values (a vector's as
// n x 1), carrying only its "dim", as RcppArmadillo wraps them.
template <typename Values>
Rcpp::NumericMatrix r_matrix(const Values& values) {
  Rcpp::NumericMatrix matrix(static_cast<int>(values.n_rows),
                             static_cast<int>(values.n_cols));
  std::copy(values.begin(), values.end(), matrix.begin());
  return matrix;
}

class CallOutputs {
 public:
  // Allocates every series of q responses, zero-filled, under unwind
  // protection. The series' column names must stay protected until finish().
  CallOutputs(int n, int q, SEXP source, std::vector<OutputSeries> series);

  // Where the values of series k of response z go (column-major).
  double* values(int z, std::size_t k) const;

  // Dresses every series with its names and the source's time index and
  // returns the result: per response its single series, or a list named by
  // series; for `by_response`, a list of those named after y's columns.
  SEXP finish(SEXP y, bool by_response) const;

 private:
  SEXP series_of(int z, std::size_t k) const;

  int n_;
  int q_;
  SEXP source_;
  std::vector<OutputSeries> series_;
  Rcpp::List responses_;
};

// A call's output computed in pieces and joined in R (blocks of rows on
// other processes), dressed as the call dresses its own: every numeric
// series in `value` (a series, or lists of them, kept with their names)
// gets the row names and time index of `source`, keeping its own column
// names. Returns a dressed copy; `value` itself is left as it is.
SEXP dressed_like_call(SEXP value, SEXP source);

// A copy of `value` carrying each element of the named list `record` as the
// attribute of its name (NULL removes it) and `classes` as its class (NULL
// leaves the class as it is): the record R keeps on every result, set
// without R's replacement functions, which check and copy a time series at
// every step. `value` itself is left as it is.
SEXP with_record(SEXP value, SEXP record, SEXP classes);

// The classes of one response's split: "glide_split" before the classes of
// its values, which for a plain matrix are R's implicit "matrix" and
// "array", so that matrix methods still apply.
SEXP split_classes(SEXP values);

// A copy of `values` as one response's split: the record and the split's
// classes, as with_record() sets them.
SEXP as_split(SEXP values, SEXP record);

}  // namespace glide

#endif  // TIDEWISE_ATTRIBUTES_OUTPUTS_H
