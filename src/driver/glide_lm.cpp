#include "driver/glide_lm.h"

#include "attributes/outputs.h"
#include "checks/checks.h"
#include "run/run.h"
#include "driver/lm_responses.h"

#include <utility>
#include <string>
#include <vector>

namespace glide {

// Named rather than anonymous: the test harness compiles every source into
// one unit, where anonymous namespaces of different files would meet.
namespace lm_results {

// R calls (allocation, attribute setters) run under unwind protection.
template <typename Code>
SEXP unwinding(Code&& code) {
  return unwinding_r_jumps(std::forward<Code>(code));
}

struct Shapes {
  int n;       // rows
  int p;       // regressors
  int q;       // responses
  int y_rows;
  bool x_is_matrix;
  bool y_is_matrix;
};

Shapes shapes_of(SEXP x, SEXP y) {
  Shapes s;
  s.x_is_matrix = Rf_isMatrix(x);
  s.y_is_matrix = Rf_isMatrix(y);
  s.n = s.x_is_matrix ? Rf_nrows(x) : Rf_length(x);
  s.p = s.x_is_matrix ? Rf_ncols(x) : 1;
  s.q = s.y_is_matrix ? Rf_ncols(y) : 1;
  s.y_rows = s.y_is_matrix ? Rf_nrows(y) : Rf_length(y);
  return s;
}

LmColumns columns_of(SEXP x, SEXP y, const Shapes& s) {
  return LmColumns{REAL(x), s.p, REAL(y), s.q, s.n};
}

// The series the results take their time index and row names from: x, or y
// when x is a vector and y a matrix, as for glide_shap().
SEXP time_source(SEXP x, SEXP y, const Shapes& s) {
  return !s.x_is_matrix && s.y_is_matrix ? y : x;
}

// "(Intercept)" with one, then the regressors: the column names of x, the
// given name of a vector, or x1, x2, ... for a matrix without column names.
SEXP coefficient_names(SEXP x, const Shapes& s, bool intercept,
                       const std::string& x_name) {
  const int offset = intercept ? 1 : 0;
  SEXP names = Rf_protect(Rf_allocVector(STRSXP, s.p + offset));
  if (intercept) SET_STRING_ELT(names, 0, Rf_mkChar("(Intercept)"));
  SEXP given = R_NilValue;
  if (s.x_is_matrix) {
    SEXP dimnames = Rf_getAttrib(x, R_DimNamesSymbol);
    if (!Rf_isNull(dimnames)) given = VECTOR_ELT(dimnames, 1);
  }
  for (int j = 0; j < s.p; ++j) {
    SEXP name;
    if (!Rf_isNull(given)) {
      name = STRING_ELT(given, j);
    } else if (!s.x_is_matrix) {
      name = Rf_mkChar(x_name.c_str());
    } else {
      name = Rf_mkChar(("x" + std::to_string(j + 1)).c_str());
    }
    SET_STRING_ELT(names, offset + j, name);
  }
  Rf_unprotect(1);
  return names;
}

SEXP fit_r(SEXP x, SEXP y, const WindowOptions& opt,
           const std::string& x_name) {
  const bool intercept = opt.intercept;
  glide::check_thread_setting();
  const Shapes s = shapes_of(x, y);
  if (s.p < 1) Rcpp::stop("'x' has no columns: give at least one regressor");
  const bool online_stats =
      checked_call(s.n, s.y_rows, s.q, opt) && opt.online;
  const bool show_progress = s.q > 0 && progress_wanted();

  // The results are the only large R objects; they are allocated before any
  // working memory, so that an R error in between costs nothing. The
  // coefficients and standard errors are matrices named by the terms,
  // R-squared has the shape of one column of the source (an n x 1 matrix
  // named "r.squared" for a matrix, a vector otherwise).
  const SEXP source = time_source(x, y, s);
  const int n_coefficients = s.p + (intercept ? 1 : 0);
  const Rcpp::RObject terms(
      unwinding([&] { return coefficient_names(x, s, intercept, x_name); }));
  using Shape = OutputSeries::Shape;
  const CallOutputs fits(s.n, s.q, source,
                         {{"coefficients", Shape::matrix, n_coefficients,
                           terms, 1, R_NilValue, true},
                          {"std.error", Shape::matrix, n_coefficients, terms,
                           1, R_NilValue, true},
                          {"r.squared", Shape::source_column, 1, R_NilValue, 1,
                           R_NilValue, true},
                          {"why.na", Shape::source_column, 1, R_NilValue, 1,
                           R_NilValue, true},
                          {"dropped", Shape::source_column, 1, R_NilValue, 1,
                           R_NilValue, true}});
  std::vector<LmTargets> targets;
  for (int z = 0; z < s.q; ++z) {
    targets.push_back(LmTargets{fits.values(z, 0), fits.values(z, 1),
                                fits.values(z, 2), fits.values(z, 3),
                                fits.values(z, 4)});
  }

  // a vector x without intercept is fitted as the scalar problem y / x
  const LmFitOptions options(opt, online_stats, !s.x_is_matrix, show_progress);
  fit_by_response(columns_of(x, y, s), options, targets);
  return fits.finish(y, s.y_is_matrix && s.q != 1);
}

Rcpp::List r_squared_only(SEXP x, SEXP y, const WindowOptions& opt) {
  const Shapes s = shapes_of(x, y);
  const bool online_stats =
      checked_call(s.n, s.y_rows, s.q, opt) && opt.online;
  const bool show_progress = s.q > 0 && progress_wanted();
  const Rcpp::List outputs(unwinding([&] {
    SEXP list = Rf_protect(Rf_allocVector(VECSXP, s.q));
    for (int z = 0; z < s.q; ++z) {
      SET_VECTOR_ELT(list, z, Rf_allocMatrix(REALSXP, s.n, 1));
    }
    Rf_unprotect(1);
    return list;
  }));
  std::vector<LmTargets> targets;
  for (int z = 0; z < s.q; ++z) {
    targets.push_back(LmTargets{nullptr, nullptr, REAL(outputs[z])});
  }
  const LmFitOptions options(opt, online_stats, false, show_progress);
  fit_by_response(columns_of(x, y, s), options, targets);
  return outputs;
}

}  // namespace lm_results

}  // namespace glide

SEXP glide_lm(SEXP x, SEXP y, const glide::WindowOptions& opt,
              const std::string& x_name) {
  return glide::lm_results::fit_r(x, y, opt, x_name);
}

Rcpp::List r_squared_by_response(SEXP x, SEXP y,
                                 const glide::WindowOptions& opt) {
  return glide::lm_results::r_squared_only(x, y, opt);
}
