#ifndef TIDEWISE_CHECKS_CHECKS_H
#define TIDEWISE_CHECKS_CHECKS_H

// Armadillo as RcppArmadillo configures it, and Rcpp, without
// RcppArmadillo's conversions between the two, which nothing here uses.
#include <RcppArmadilloForward.h>
#include <Rcpp.h>

#include <vector>

namespace glide {

// The arguments of one call that every stage reads, converted once by the
// call entry: the window, the weights aligned to its newest row, and what
// counts as a usable row and window.
struct WindowOptions {
  int width;
  arma::vec weights;
  bool intercept;
  int min_obs;
  bool complete_obs;
  bool mark_na;
  bool online;
  // Each row's own factor on top of the window weights (the bootstrap's
  // multipliers), n rows; nullptr for none.
  const double* row_scale = nullptr;
  // Most windows whose statistics a call keeps at once; 0 for as many as a
  // few megabytes hold. Results are the same for any value.
  int stats_windows = 0;
  // Windows whose columns are linearly dependent: values from the span of
  // each coalition's columns rather than NA (routines of the players only).
  bool drop_dependent = false;
};

// Responses whose rows are complete together with the regressors in the
// same places: they share one run of window statistics. any_na flags the
// rows missing a regressor or the group's responses.
struct ResponseGroup {
  std::vector<int> responses;
  arma::uvec any_na;
};

// The groups of the q response columns of y (n rows each, column-major) with
// the p regressor columns of x, in the order of their first response.
std::vector<ResponseGroup> group_by_missing_rows(const double* x, int n, int p,
                                                 const double* y, int q);

// The quick test of a call's window arguments in their usual form (width
// and min_obs whole numbers of rows, flags TRUE or FALSE, complete_obs TRUE,
// online NULL or a flag, weights of doubles that R's checks pass without a
// word), read from the R objects without converting them. When they are
// usual: whether the windows update online (online as given, or what the
// weights allow when NULL) and whether x or y hold Inf or -Inf. Anything
// else is left to the R checks, which name what is wrong. Raises nothing.
struct UsualArgs {
  bool usual = false;
  bool online = false;
  bool any_infinite = false;
};
UsualArgs usual_window_args(SEXP x, SEXP y, SEXP width, SEXP weights,
                            SEXP intercept, SEXP min_obs, SEXP complete_obs,
                            SEXP mark_na, SEXP online, int n_rows);

// The quick test of glide_shap()'s usual call, the whole of it: the plain
// split of at most `max_columns` named double columns of a matrix x on one
// double response y of as many rows (the same ts time base or zoo index
// when both are series), window arguments that usual_window_args() passes
// with no Inf or -Inf in the data, no row weights nor weights of one per
// row, and the defaults of groups, always, owen and method, singular
// "drop" or "na". When it is the usual call: whether the windows update
// online and whether dependent columns are dropped. Anything else goes
// through the R checks, whose messages and warnings it never needs, and
// TIDEWISE_QUICK_CALL=off sends every call there (to compare the two).
// Raises nothing.
struct UsualSplit {
  bool usual = false;
  bool online = false;
  bool drop_dependent = true;
};
UsualSplit usual_split_call(SEXP x, SEXP y, SEXP width, SEXP weights,
                            SEXP intercept, SEXP min_obs, SEXP complete_obs,
                            SEXP mark_na, SEXP online, SEXP row_weights,
                            SEXP singular, SEXP groups, SEXP always,
                            SEXP owen, SEXP method, int max_columns);

}  // namespace glide

// Raises an R warning from C++ code. The warning goes through R's own
// warning() under Rcpp's unwind protection, so that options(warn = 2), which
// turns it into an error, unwinds the C++ frames instead of jumping over them.
void raise_warning(const char* message);

// Validates the arguments of one moving-window regression and reports whether
// the weights allow the online window statistics (equal weights or
// exponential decay). Raises the first failing argument error; may warn.
bool check_lm_args(int n_rows, int y_length, int width,
                   const arma::vec& weights, bool online, int min_obs,
                   bool warn = true);

// The checks and warnings of one call on q responses, given once for all of
// them before any working memory: those of check_lm_args(), then the warning
// that complete_obs = FALSE is not supported. Without responses nothing is
// checked or said. Returns whether the weights allow online updates.
bool checked_call(int n_rows, int y_rows, int q, const glide::WindowOptions& opt);

// Weights as lm() takes them, with the messages of the R functions: no NA,
// NaN or infinite value, none negative (which would give R-squared values
// above one). Weights of zero are allowed; windows whose weights are all
// zero are NA. The first offending element is named by its place and value
// as R's format() writes it. R thread only.
void check_weight_values(const arma::vec& weights);

// The weight test alone: true when the weights are equal, or decay
// exponentially towards the past (growing towards the past only when one
// window covers every row).
bool weights_allow_online(const arma::vec& weights, int n_rows, int width);

#endif  // TIDEWISE_CHECKS_CHECKS_H
