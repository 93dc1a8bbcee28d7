#ifndef TIDEWISE_SHAPLEY_SHAPLEY_H
#define TIDEWISE_SHAPLEY_SHAPLEY_H

#include <RcppArmadillo.h>

// Splits the moving-window R-squared of y on the columns of x into one
// Shapley contribution per column and window. Returns an n x p matrix (a list
// of them for a response matrix of several columns), or, for a single
// regressor given as a vector, the R-squared series itself.
SEXP glide_shap(const SEXP& x, const SEXP& y, const int& width,
                const arma::vec& weights, const bool& intercept,
                const int& min_obs, const bool& complete_obs,
                const bool& mark_na, const bool& online);

#endif  // TIDEWISE_SHAPLEY_SHAPLEY_H
