#ifndef TIDEWISE_SHAPLEY_SHAPLEY_H
#define TIDEWISE_SHAPLEY_SHAPLEY_H

#include "checks/checks.h"

#include <vector>

namespace glide {
class TableRule;
struct RuleRow;
}  // namespace glide

// Splits the moving-window R-squared of y on the columns of x into one
// Shapley contribution per column and window. Returns an n x p matrix (a list
// of them for a response matrix of several columns), or, for a single
// regressor given as a vector, the R-squared series itself. In every window
// all subsets are fitted on the same rows: those where the response and every
// regressor are present. x and y come in double storage: the call entry
// converts them, under unwind protection, before anything is allocated.
SEXP glide_shap(const SEXP& x, const SEXP& y,
                const glide::WindowOptions& opt);

// The split of a matrix x among players made of columns, with controls:
// player_of[j] is the player of column j (players numbered 1 .. P in order
// of their first column) or 0 for a column in every model. Per response, a
// list of named series: "values" (n x P Shapley values, or for Owen values
// n x the columns that are not controls, in x's order), "r.squared.always"
// (the controls' own R-squared, NA without controls) and, for dominance,
// "conditional" and "complete" (n x P x P arrays). value_names and
// player_names name the value columns and the players. `rule` is a row of
// value_rules() (shapley/rule_table.h), which adds its own series. Named
// after y's columns for a response matrix of several columns. The Shapley
// value is folded during the walk; `read_from_table`, when given, reads the
// values from the table of every coalition instead (at most 20 players),
// for comparing the two ways. `sample` estimates the Shapley values from
// random orders of the players, with sampling = {tolerance, most orders,
// seed as two 31-bit halves, and optionally 0 to draw the two orders of a
// pair independently}, and adds the series "std.error".
SEXP glide_players(const SEXP& x, const SEXP& y, const glide::WindowOptions& opt,
                   const std::vector<int>& player_of,
                   const glide::RuleRow& rule, SEXP value_names,
                   SEXP player_names,
                   const glide::TableRule* read_from_table = nullptr,
                   const std::vector<double>& sampling = {});

// The split of the R-squared implied by each of T covariance matrices:
// `matrices` is a k x k x T double array, the regressors in its first
// k - 1 rows and columns and the response in the last, each matrix taken as
// the centred cross-products of a window with intercept (the R function
// checks them). The players, rule, names, sampling and dropping of
// dependent columns are those of glide_players(); the result is that of one
// response, a row per matrix, named after the rows of `source` (a T x 0
// matrix).
SEXP cov_players(const SEXP& matrices, const SEXP& source,
                 const std::vector<int>& player_of,
                 const glide::RuleRow& rule, SEXP value_names,
                 SEXP player_names, const std::vector<double>& sampling,
                 bool drop_dependent);

#endif  // TIDEWISE_SHAPLEY_SHAPLEY_H
