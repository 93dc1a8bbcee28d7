#ifndef TIDEWISE_MEASURES_MEASURES_H
#define TIDEWISE_MEASURES_MEASURES_H

// Relative importance measures other than the Shapley split, per window:
// each from the window's weighted cross-products alone, at a cost of
// O(p^3) per window whatever the number of regressors. What other
// subsystems use of this room; the parts are declared beside their sources.

#include "checks/checks.h"
#include "measures/window_measures.h"  // Measure, WindowMeasures

#include <Rcpp.h>

#include <string>
#include <vector>

// glide_importance() in R, for every measure but the split itself: for every
// window of every response of the matrix x, the measures asked for, one
// value per player. player_of[j] is the player of column j (numbered from 1
// in order of first column) or 0 for a control; only "last" and "first" are
// defined for players of several columns or with controls (the R function
// refuses the others first). Per response, a list of named series: one n x P
// matrix per measure, named as the measure, then "r.squared" (the full
// model's), "r.squared.always" (the controls' own, NA without controls) and,
// when opt.drop_dependent, "dropped" (1 where a window dropped dependent
// columns); a list of those named after y's columns for a response matrix of
// several columns. A window is NA where the split is (the same verdict
// decides, and with opt.drop_dependent a window with dependent columns takes
// last and first from the spans of the coalitions, as the split does), and a
// measure is NA on its own where it is undefined (a system that is not
// numerically positive definite, or dependent columns for the measures that
// need the full model's coefficients). Row weights come in opt.row_scale. x
// and y come in double storage.
SEXP glide_importance(const SEXP& x, const SEXP& y,
                      const glide::WindowOptions& opt,
                      const std::vector<int>& player_of,
                      const std::vector<glide::Measure>& measures,
                      SEXP player_names);

// The measure of a name ("last", "first", "betasq", "pratt", "genizi",
// "car"); false for any other name.
bool measure_named(const std::string& name, glide::Measure& measure);

#endif  // TIDEWISE_MEASURES_MEASURES_H
