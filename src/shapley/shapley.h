#ifndef TIDEWISE_SHAPLEY_SHAPLEY_H
#define TIDEWISE_SHAPLEY_SHAPLEY_H

#include <RcppArmadillo.h>

// Splits the moving-window R-squared of y on the columns of x into one
// Shapley contribution per column and window. Returns an n x p matrix (a list
// of them for a response matrix of several columns), or, for a single
// regressor given as a vector, the R-squared series itself. In every window
// all subsets are fitted on the same rows: those where the response and every
// regressor are present. x and y come in double storage: the call entry
// converts them, under unwind protection, before anything is allocated.
SEXP glide_shap(const SEXP& x, const SEXP& y, const int& width,
                const arma::vec& weights, const bool& intercept,
                const int& min_obs, const bool& complete_obs,
                const bool& mark_na, const bool& online);

// The same numbers by one full windowed regression per subset and response
// column: slow, and kept only as the yardstick the tests hold glide_shap to
// (its source is compiled into the test harness, not into the package).
SEXP glide_shap_reference(const SEXP& x, const SEXP& y, const int& width,
                          const arma::vec& weights, const bool& intercept,
                          const int& min_obs, const bool& complete_obs,
                          const bool& mark_na, const bool& online);

#endif  // TIDEWISE_SHAPLEY_SHAPLEY_H
