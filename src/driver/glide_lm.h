#ifndef TIDEWISE_DRIVER_GLIDE_LM_H
#define TIDEWISE_DRIVER_GLIDE_LM_H

#include <RcppArmadillo.h>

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

#endif  // TIDEWISE_DRIVER_GLIDE_LM_H
