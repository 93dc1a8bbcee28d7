#include "window_stats/exact_scale.h"

#include "run/run.h"

#include <RcppParallel/Common.h>

#include <algorithm>
#include <cmath>

namespace glide {

namespace {

// Columns and weights whose largest magnitude lies within 2^+-240 are read
// as given: a window's sums of products of two of them and a weight then
// stay more than 2^200 inside the range of doubles at any width.
constexpr int k_safe_exponent = 240;

// A column whose sum of squares in a window (about zero) is below 2^-900
// has had its products rounded near or below the normal range of doubles,
// where they lose bits; summed again on their own scale they keep them all.
const double k_tiny_sum_of_squares = std::ldexp(1.0, -900);

double largest_magnitude(const double* values, std::size_t n) {
  double largest = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double m = std::fabs(values[k]);
    if (m > largest && std::isfinite(m)) largest = m;
  }
  return largest;
}

// Copies of `n_cols` columns of n values each, column j times 2^exponents[j],
// or nullptr when every exponent is 0.
const double* scaled_copy(const double* given, int n, int n_cols,
                          std::vector<int>& exponents,
                          std::vector<double>& copy) {
  exponents.assign(n_cols, 0);
  bool any = false;
  for (int j = 0; j < n_cols; ++j) {
    exponents[j] =
        safe_exponent(given + static_cast<std::size_t>(j) * n, n);
    any = any || exponents[j] != 0;
  }
  if (!any) return given;
  copy.resize(static_cast<std::size_t>(n) * n_cols);
  for (int j = 0; j < n_cols; ++j) {
    const double* from = given + static_cast<std::size_t>(j) * n;
    double* to = copy.data() + static_cast<std::size_t>(j) * n;
    for (int k = 0; k < n; ++k) to[k] = std::ldexp(from[k], exponents[j]);
  }
  return copy.data();
}

// Whether window slot w's statistics may be out of range: an infinite one,
// or a column's sum of squares about zero (with intercept, the centred one
// plus the weight of its mean) below k_tiny_sum_of_squares. Windows
// with missing statistics are NA whatever their scale.
bool badly_scaled(const WindowStats& stats, int w, bool intercept) {
  const int n_pairs = stats.layout.n_pairs();
  const double* C = stats.pair_cross.colptr(w);
  // every pair looked at without a branch: a window is almost never either
  bool missing = false;
  bool infinite = !std::isfinite(stats.sum_w[w]);
  for (int v = 0; v < n_pairs; ++v) {
    missing |= std::isnan(C[v]);
    infinite |= std::fabs(C[v]) == HUGE_VAL;
  }
  if (missing) return false;
  if (infinite) return true;
  const int n_cols = stats.layout.n_cols();
  for (int c = 0; c < n_cols; ++c) {
    const double mean = intercept ? stats.mean_xy(w, c) : 0.0;
    // a column's pair with itself is the last of its pairs (a response
    // column is paired with the regressors and itself only)
    const double level = C[stats.layout.column_begin[c + 1] - 1] +
                         stats.sum_w[w] * mean * mean;
    // zero too: a column whose products all fell below the range of
    // doubles leaves nothing; rescale_windows() finds which it was
    if (level < k_tiny_sum_of_squares) return true;
  }
  return false;
}

// Window i computed again from its rows, each column scaled by the power of
// two of its largest value in the window.
void rescale_window(const DataColumns& data, const WindowOptions& opt,
                    const arma::uvec& any_na, WindowStats& stats, int i) {
  const int n_cols = data.n_cols();
  const int first_row = std::max(0, i - opt.width + 1);
  const int m = i - first_row + 1;
  std::vector<int> exponents(n_cols, 0);
  bool any = false;
  for (int c = 0; c < n_cols; ++c) {
    double largest = 0.0;
    for (int l = first_row; l <= i; ++l) {
      if (any_na[l] != 0) continue;
      const double v = std::fabs(data(l, c));
      if (!std::isfinite(v)) return;
      largest = std::max(largest, v);
    }
    exponents[c] = safe_exponent(&largest, 1);
    any = any || exponents[c] != 0;
  }
  // every column in range (one that is zero throughout, say): the
  // statistics are what they are
  if (!any) return;

  std::vector<double> rows(static_cast<std::size_t>(m) * n_cols);
  std::vector<const double*> columns(n_cols);
  for (int c = 0; c < n_cols; ++c) {
    double* to = rows.data() + static_cast<std::size_t>(c) * m;
    for (int l = 0; l < m; ++l) {
      to[l] = std::ldexp(data(first_row + l, c), exponents[c]);
    }
    columns[c] = to;
  }
  const DataColumns window_rows(std::move(columns), m);
  WindowOptions window_opt = opt;
  if (opt.row_scale != nullptr) window_opt.row_scale = opt.row_scale + first_row;
  const arma::uvec window_na = any_na.subvec(first_row, i);
  WindowStats own(1, stats.layout);
  own.first_window = m - 1;
  GlideCrossProdOfflineMatXX offline(window_rows, window_opt, window_na, own);
  offline(static_cast<std::size_t>(m - 1), static_cast<std::size_t>(m));

  const int w = stats.slot(i);
  stats.n_obs[w] = own.n_obs[0];
  stats.sum_w[w] = own.sum_w[0];
  for (int c = 0; c < n_cols; ++c) {
    stats.mean_xy(w, c) = own.mean_xy(0, c);
    stats.exponents[static_cast<std::size_t>(w) * n_cols + c] = exponents[c];
  }
  std::copy_n(own.pair_cross.colptr(0), stats.layout.n_pairs(),
              stats.pair_cross.colptr(w));
}

// Recomputes flagged windows, one task each: the window's rows copied with
// each column scaled by its own power of two, and the per-window statistics
// of that copy written into the window's slot.
class RescaleWindows : public RcppParallel::Worker {
 public:
  RescaleWindows(const DataColumns& data, const WindowOptions& opt,
                 const arma::uvec& any_na, WindowStats& stats,
                 const std::vector<int>& windows)
      : data(data), opt(opt), any_na(any_na), stats(stats),
        windows(windows) {}

  void operator()(std::size_t begin, std::size_t end) {
    try {
      for (std::size_t k = begin; k < end; ++k) {
        if (stop_requested()) return;
        window(windows[k]);
      }
    } catch (const std::exception& e) {
      failure.record(e);
    } catch (...) {
      failure.record("c++ exception (unknown reason)");
    }
  }
  void rethrow_if_failed() const { failure.rethrow_if_failed(); }

 private:
  void window(int i) { rescale_window(data, opt, any_na, stats, i); }

  const DataColumns& data;
  const WindowOptions& opt;
  const arma::uvec& any_na;
  WindowStats& stats;
  const std::vector<int>& windows;
  WorkerFailure failure;
};

}  // namespace

int safe_exponent(const double* values, std::size_t n) {
  const double largest = largest_magnitude(values, n);
  if (largest == 0.0) return 0;
  int exponent;
  std::frexp(largest, &exponent);
  if (exponent >= -k_safe_exponent && exponent <= k_safe_exponent) return 0;
  return -exponent;
}

ScaledData::ScaledData(const double* x, int p, const double* y, int q, int n,
                       const WindowOptions& opt)
    : options_(opt) {
  x_ = scaled_copy(x, n, p, x_exponents_, x_copy_);
  y_ = scaled_copy(y, n, q, y_exponents_, y_copy_);
  const int weight_exponent =
      safe_exponent(opt.weights.memptr(), opt.weights.n_elem);
  if (weight_exponent != 0) {
    for (double& w : options_.weights) w = std::ldexp(w, weight_exponent);
  }
}

void rescale_windows(const DataColumns& data, const WindowOptions& opt,
                     const arma::uvec& any_na, WindowStats& stats, int first,
                     int last, bool serial) {
  const int n_cols = stats.layout.n_cols();
  std::vector<int> flagged;
  for (int i = first; i < last; ++i) {
    const int w = stats.slot(i);
    std::fill_n(stats.exponents.begin() + static_cast<std::size_t>(w) * n_cols,
                n_cols, 0);
    if (badly_scaled(stats, w, opt.intercept)) flagged.push_back(i);
  }
  if (flagged.empty()) return;
  RescaleWindows worker(data, opt, any_na, stats, flagged);
  run_tasks(worker, 0, flagged.size(), serial);
  worker.rethrow_if_failed();
}

bool rescale_window_if_needed(const DataColumns& data, const WindowOptions& opt,
                              const arma::uvec& any_na, WindowStats& stats,
                              int i) {
  const int n_cols = stats.layout.n_cols();
  const int w = stats.slot(i);
  std::fill_n(stats.exponents.begin() + static_cast<std::size_t>(w) * n_cols,
              n_cols, 0);
  if (!badly_scaled(stats, w, opt.intercept)) return false;
  rescale_window(data, opt, any_na, stats, i);
  return true;
}

}  // namespace glide
