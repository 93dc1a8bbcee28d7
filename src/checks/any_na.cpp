/*
 * Scans a matrix row by row for NaN; the complete-case step returns the same flags whatever
 * complete_obs says, which decides only the warning.
 */
#include "checks/r_objects.h"

#include <cmath>

arma::uvec any_na_x(const Rcpp::NumericMatrix& xy) {
  const int n_rows = xy.nrow();
  const int n_cols = xy.ncol();
  arma::uvec any_na(n_rows, arma::fill::zeros);
  for (int i = 0; i < n_rows; ++i) {
    for (int j = 0; j < n_cols; ++j) {
      // R's NA for doubles is itself a NaN, so this catches both.
      if (std::isnan(xy(i, j))) {
        any_na[i] = 1;
        break;
      }
    }
  }
  return any_na;
}

arma::uvec complete_cases(const Rcpp::NumericMatrix& xy, bool complete_obs,
                          bool warn) {
  if (!complete_obs && warn) {
    raise_warning("'complete_obs = FALSE' is not supported");
  }
  return any_na_x(xy);
}
