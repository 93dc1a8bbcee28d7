#ifndef TIDEWISE_WINDOW_FIT_WINDOW_ROWS_H
#define TIDEWISE_WINDOW_FIT_WINDOW_ROWS_H

// A window computed from its own rows rather than its cross-products, for
// the windows whose cross-products are too ill-conditioned to solve to the
// accuracy wanted (window_accuracy.h): the rows, weighted and centred, are
// reduced by Householder reflections, so that the rounding is multiplied by
// the condition number of the rows, not by its square.

#include "checks/checks.h"
#include "window_fit/window_fit.h"
#include "window_stats/window_stats.h"

#include <cstdint>
#include <vector>

namespace glide {

// The rows of the windows of a group, as its statistics were summed: the
// data columns, the options (weights, width, row factors, intercept), the
// rows flagged missing, and the statistics' powers of two per window.
class WindowRows {
 public:
  WindowRows(const DataColumns& data, const WindowOptions& opt,
             const arma::uvec& any_na, const WindowStats& stats)
      : data_(data), opt_(opt), any_na_(any_na), stats_(stats) {}

  // Window i's complete rows of nonzero weight, for the data columns
  // `columns`: each value times the window's power of two for its column,
  // about the column's weighted mean with intercept, times the square root
  // of the row's weight; m x columns.size(), column-major, into `out`.
  // means gets the weighted means (0 without intercept), *sum_w the sum of
  // the weights. Returns m.
  int gather(int i, const std::vector<int>& columns, std::vector<double>& out,
             std::vector<double>& means, double* sum_w) const;

  bool intercept() const { return opt_.intercept; }

 private:
  const DataColumns& data_;
  const WindowOptions& opt_;
  const arma::uvec& any_na_;
  const WindowStats& stats_;
};

// The R-squared of every coalition of players from a window's rows: W is
// m x (p + g), column-major, the p columns of the window system (the
// `n_controls` controls first, then each player's columns in turn, as
// `block_sizes` gives them), then g responses, as WindowRows::gather() gives
// them; W is overwritten. rsq[z * 2^P + mask] gets the R-squared of response
// z on the controls and the players of `mask`, rsq[z * 2^P] that of the
// controls alone (0 without). `stack` is scratch. Looks for a stop request
// as it goes.
void orthogonal_rsq_table(double* W, int m, int p, int g, int n_controls,
                          const std::vector<int>& block_sizes, double* rsq,
                          std::vector<double>& stack);

// Operations orthogonal_rsq_table() takes, for deciding whether a window
// can afford it.
double orthogonal_table_work(int m, int p, int g, int n_players);

// The fit of response column p of W (m x (p + 1), from gather()) on its p
// columns, into `out` as fit_window_intercept() / fit_window_origin() write
// it (with intercept: the columns' means, the response's mean y_mean and
// sum_w). n_obs counts the window's complete rows for the degrees of
// freedom. False when a column lies in the span of the others.
bool orthogonal_fit(double* W, int m, int p, bool intercept,
                    const std::vector<double>& means, double sum_w,
                    double n_obs, const FitRow& out);

}  // namespace glide

#endif  // TIDEWISE_WINDOW_FIT_WINDOW_ROWS_H
