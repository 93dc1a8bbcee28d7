#ifndef TIDEWISE_CHECKS_R_OBJECTS_H
#define TIDEWISE_CHECKS_R_OBJECTS_H

// The checks that read R objects: the missing values of a data matrix and
// the names of the per-response results.

#include "checks/checks.h"

#include <Rcpp.h>

// Per-row flags of the joined data matrix: 1 where the row holds a missing
// value (NA or NaN) in any column.
arma::uvec any_na_x(const Rcpp::NumericMatrix& xy);

// The complete-case step: warns when incomplete rows were asked to be kept
// (not supported), then flags the incomplete rows.
arma::uvec complete_cases(const Rcpp::NumericMatrix& xy, bool complete_obs,
                          bool warn = true);

// Names of the per-response results: the response's column names, or
// "y1", "y2", ... when it has none.
Rcpp::CharacterVector dimnames_lm_y(const Rcpp::List& dimnames,
                                    const int& n_cols);

#endif  // TIDEWISE_CHECKS_R_OBJECTS_H
