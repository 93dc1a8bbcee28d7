#ifndef TIDEWISE_DRIVER_GLIDE_LM_H
#define TIDEWISE_DRIVER_GLIDE_LM_H

#include "checks/checks.h"

#include <Rcpp.h>

#include <string>

// Moving-window weighted least squares of y on the columns of x (a matrix, or
// a vector for one regressor), one window ending at every row. Returns the
// list "coefficients", "r.squared", "std.error" of n_rows-row double matrices.
// With warn = false the argument checks raise their errors but no warnings
// (for callers that run many regressions on the same arguments).
Rcpp::List glide_lm_z(const SEXP& x, const Rcpp::NumericVector& y,
                      const int& width, const arma::vec& weights,
                      const bool& intercept, const int& min_obs,
                      const bool& complete_obs, const bool& mark_na,
                      const bool& online, const bool& warn = true);

// glide_lm() in R: the same regression for every column of a response
// matrix y on the regressors x (a matrix, or a vector named `x_name`),
// returning each response's coefficients, standard errors and R-squared with
// the names and time index of the input: a list of them for a response
// matrix of other than one column. x and y come in double storage.
SEXP glide_lm(SEXP x, SEXP y, const glide::WindowOptions& opt,
              const std::string& x_name);

// The R-squared series of the regression of every column of the response
// matrix y on a single regressor x given as a vector, fitted as a one-column
// matrix as glide_lm_z fits it, with its checks and warnings given once:
// one n x 1 double matrix per column, carrying only its "dim".
Rcpp::List r_squared_by_response(SEXP x, SEXP y,
                                 const glide::WindowOptions& opt);

#endif  // TIDEWISE_DRIVER_GLIDE_LM_H
