#ifndef TIDEWISE_WINDOW_STATS_EXACT_SCALE_H
#define TIDEWISE_WINDOW_STATS_EXACT_SCALE_H

// The data and weights of a call as the window statistics read them: each
// column and the weights multiplied by a power of two, which is exact, so
// that no sum of squares overflows or underflows whatever the units; and the
// windows whose statistics still came out of range (a column whose values in
// the window are tiny next to its largest in the series, one huge value)
// summed again from their own rows, each column scaled by a power of two
// chosen from that window alone.

#include "checks/checks.h"
#include "window_stats/window_stats.h"

#include <cstddef>
#include <vector>

namespace glide {

// The exponent e for which values * 2^e have their largest finite magnitude
// in [0.5, 1); 0 when that magnitude lies where no statistic of a window can
// leave the range of doubles (ordinary data keep every bit), or when there
// is no nonzero finite value.
int safe_exponent(const double* values, std::size_t n);

// x (n x p) and y (n x q), column-major, and the weights of `opt`, each
// column times 2^exponent and the weights times 2^weight exponent; columns
// and weights already in range are read in place.
class ScaledData {
 public:
  ScaledData(const double* x, int p, const double* y, int q, int n,
             const WindowOptions& opt);

  const double* x() const { return x_; }
  const double* y() const { return y_; }
  // The options with the scaled weights.
  const WindowOptions& options() const { return options_; }
  // Column j of x, z of y: scaled = given * 2^exponent.
  int x_exponent(int j) const { return x_exponents_[j]; }
  int y_exponent(int z) const { return y_exponents_[z]; }

 private:
  std::vector<int> x_exponents_;
  std::vector<int> y_exponents_;
  std::vector<double> x_copy_;
  std::vector<double> y_copy_;
  const double* x_;
  const double* y_;
  WindowOptions options_;
};

// Windows [first, last) of `stats`, just computed from `data`: those whose
// statistics overflowed, or whose columns' sums of squares came out so small
// that rounding below the normal range shows, are computed again from their
// own rows with each column scaled by the power of two of its largest value
// in the window; stats.exponents then records, per window and column, the
// exponent e of that scaling (0 for windows left as they were). Windows
// holding a non-finite value are left as they were. R thread; the windows
// are recomputed in a parallel section unless `serial`.
void rescale_windows(const DataColumns& data, const WindowOptions& opt,
                     const arma::uvec& any_na, WindowStats& stats, int first,
                     int last, bool serial);

// What rescale_windows() does, for window i alone: its exponents cleared,
// and its statistics computed again if they need it (true then). Touches
// window i's slot only, so that windows may be taken on several threads at
// once; calls nothing in R.
bool rescale_window_if_needed(const DataColumns& data, const WindowOptions& opt,
                              const arma::uvec& any_na, WindowStats& stats,
                              int i);

}  // namespace glide

#endif  // TIDEWISE_WINDOW_STATS_EXACT_SCALE_H
