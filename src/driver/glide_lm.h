#ifndef TIDEWISE_DRIVER_GLIDE_LM_H
#define TIDEWISE_DRIVER_GLIDE_LM_H

#include "checks/checks.h"

#include <Rcpp.h>

#include <string>

// glide_lm() in R: the same regression for every column of a response
// matrix y on the regressors x (a matrix, or a vector named `x_name`),
// returning each response's coefficients, standard errors and R-squared with
// the names and time index of the input, the reason code of each NA window
// ("why.na") and a mark on each window fitted with dependent columns
// dropped ("dropped"): a list of them for a response matrix of other than
// one column. x and y come in double storage.
SEXP glide_lm(SEXP x, SEXP y, const glide::WindowOptions& opt,
              const std::string& x_name);

// The R-squared series of the regression of every column of the response
// matrix y on a single regressor x given as a vector, fitted as a one-column
// matrix (without intercept as the scalar problem y / x), with its checks and
// warnings given once:
// one n x 1 double matrix per column, carrying only its "dim".
Rcpp::List r_squared_by_response(SEXP x, SEXP y,
                                 const glide::WindowOptions& opt);

#endif  // TIDEWISE_DRIVER_GLIDE_LM_H
