#ifndef TIDEWISE_SHAPLEY_SHAPLEY_H
#define TIDEWISE_SHAPLEY_SHAPLEY_H

#include "checks/checks.h"

#include <RcppArmadillo.h>

// Splits the moving-window R-squared of y on the columns of x into one
// Shapley contribution per column and window. Returns an n x p matrix (a list
// of them for a response matrix of several columns), or, for a single
// regressor given as a vector, the R-squared series itself. In every window
// all subsets are fitted on the same rows: those where the response and every
// regressor are present. x and y come in double storage: the call entry
// converts them, under unwind protection, before anything is allocated.
SEXP glide_shap(const SEXP& x, const SEXP& y,
                const glide::WindowOptions& opt);

#endif  // TIDEWISE_SHAPLEY_SHAPLEY_H
