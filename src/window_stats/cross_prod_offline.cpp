#include "window_stats/window_stats.h"

#include "run/stop.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace glide {

namespace {

// Rows of a window read at a time: the centred values of a block stay in
// the cache while every pair reads them, whatever the width.
constexpr int k_block_rows = 256;

// Pairs summed side by side: independent sums keep the extended-precision
// unit busy, where one sum would wait for each addition in turn.
constexpr int k_pairs_at_once = 4;

}  // namespace

std::size_t offline_task_count(int n_rows, const PairLayout&) {
  return static_cast<std::size_t>(n_rows);
}

// What a task works with, sized once per task: the complete rows of a block
// and their weights, the columns' centred values (extended, as two
// doubles) or plain values, and the running sums of the window.
struct GlideCrossProdOfflineMatXX::Workspace {
  Workspace(int n_cols, int n_pairs)
      : rows(k_block_rows), w(k_block_rows),
        centred_high(static_cast<std::size_t>(n_cols) * k_block_rows),
        centred_low(centred_high.size()),
        plain(static_cast<std::size_t>(n_cols) * k_block_rows), sums(n_cols),
        means(n_cols),
        co_moments(n_pairs) {}

  std::vector<int> rows;
  std::vector<double> w;
  std::vector<double> centred_high;
  std::vector<double> centred_low;
  std::vector<double> plain;
  std::vector<long double> sums;
  std::vector<long double> means;
  std::vector<long double> co_moments;
};

void GlideCrossProdOfflineMatXX::operator()(std::size_t begin,
                                            std::size_t end) {
  Workspace ws(n_cols, layout.n_pairs());
  for (std::size_t i = begin; i < end; ++i) {
    if (stop_requested()) return;
    window(static_cast<int>(i), ws);
  }
}

// The complete rows of window i at positions [k_first, k_last) back from its
// newest row, newest first, with their weights; returns how many.
int GlideCrossProdOfflineMatXX::gather_block(int i, int k_first, int k_last,
                                             Workspace& ws) const {
  int m = 0;
  for (int k = k_first; k < k_last; ++k) {
    const int l = i - k;
    if (any_na[l] != 0) continue;
    ws.rows[m] = l;
    ws.w[m] = weight_at(k) * scale_of(l);
    ++m;
  }
  return m;
}

// The rows [0, m) of the block added to the weighted sums of the n_at_once
// columns from a0 on, side by side.
void GlideCrossProdOfflineMatXX::add_sums(int a0, int n_at_once, int m,
                                          Workspace& ws) const {
  const double* x[k_pairs_at_once];
  long double sum[k_pairs_at_once];
  for (int t = 0; t < k_pairs_at_once; ++t) {
    const int a = a0 + std::min(t, n_at_once - 1);
    x[t] = data.column(a);
    sum[t] = ws.sums[a];
  }
  const int* rows = ws.rows.data();
  const double* w = ws.w.data();
  for (int r = 0; r < m; ++r) {
    const int l = rows[r];
    sum[0] += x[0][l] * w[r];
    sum[1] += x[1][l] * w[r];
    sum[2] += x[2][l] * w[r];
    sum[3] += x[3][l] * w[r];
  }
  for (int t = 0; t < n_at_once; ++t) ws.sums[a0 + t] = sum[t];
}

// The rows [0, m) of the block added to the co-moments of the n_at_once
// pairs of column a from v0 on: with intercept each row's term is
// (w d_a) d_b on the centred values, in extended precision; without,
// (x_a w) x_b in double. The pairs share the row's first factor.
void GlideCrossProdOfflineMatXX::add_pairs(int a, int v0, int n_at_once, int m,
                                           Workspace& ws) const {
  long double sum[k_pairs_at_once];
  const std::size_t column_a = static_cast<std::size_t>(a) * k_block_rows;
  const double* w = ws.w.data();
  if (intercept) {
    const double* high_a = ws.centred_high.data() + column_a;
    const double* low_a = ws.centred_low.data() + column_a;
    const double* high_b[k_pairs_at_once];
    const double* low_b[k_pairs_at_once];
    for (int t = 0; t < k_pairs_at_once; ++t) {
      const int v = v0 + std::min(t, n_at_once - 1);
      const std::size_t column_b =
          static_cast<std::size_t>(layout.second[v]) * k_block_rows;
      high_b[t] = ws.centred_high.data() + column_b;
      low_b[t] = ws.centred_low.data() + column_b;
      sum[t] = ws.co_moments[v];
    }
    // the sum of the two parts is the centred value, to the bit
    for (int r = 0; r < m; ++r) {
      const long double first =
          static_cast<long double>(w[r]) *
          (static_cast<long double>(high_a[r]) + low_a[r]);
      sum[0] += first * (static_cast<long double>(high_b[0][r]) + low_b[0][r]);
      sum[1] += first * (static_cast<long double>(high_b[1][r]) + low_b[1][r]);
      sum[2] += first * (static_cast<long double>(high_b[2][r]) + low_b[2][r]);
      sum[3] += first * (static_cast<long double>(high_b[3][r]) + low_b[3][r]);
    }
  } else {
    const double* xa = ws.plain.data() + column_a;
    const double* xb[k_pairs_at_once];
    for (int t = 0; t < k_pairs_at_once; ++t) {
      const int v = v0 + std::min(t, n_at_once - 1);
      xb[t] = ws.plain.data() +
              static_cast<std::size_t>(layout.second[v]) * k_block_rows;
      sum[t] = ws.co_moments[v];
    }
    for (int r = 0; r < m; ++r) {
      const double first = xa[r] * w[r];
      sum[0] += first * xb[0][r];
      sum[1] += first * xb[1][r];
      sum[2] += first * xb[2][r];
      sum[3] += first * xb[3][r];
    }
  }
  for (int t = 0; t < n_at_once; ++t) ws.co_moments[v0 + t] = sum[t];
}

void GlideCrossProdOfflineMatXX::window(int i, Workspace& ws) const {
  const int n_back = width < i + 1 ? width : i + 1;
  const int n_pairs = layout.n_pairs();

  // Sums run in extended precision; products that are summed uncentred are
  // formed in double, the centred ones in extended precision.
  int count = 0;
  long double sum_weights = 0.0L;
  std::fill(ws.sums.begin(), ws.sums.end(), 0.0L);
  for (int k0 = 0; k0 < n_back; k0 += k_block_rows) {
    const int m = gather_block(i, k0, std::min(n_back, k0 + k_block_rows), ws);
    count += m;
    for (int r = 0; r < m; ++r) sum_weights += ws.w[r];
    if (!intercept) continue;
    for (int a0 = 0; a0 < n_cols; a0 += k_pairs_at_once) {
      add_sums(a0, std::min(k_pairs_at_once, n_cols - a0), m, ws);
    }
  }
  for (int a = 0; a < n_cols; ++a) {
    ws.means[a] = intercept ? ws.sums[a] / sum_weights : 0.0L;
  }

  std::fill(ws.co_moments.begin(), ws.co_moments.end(), 0.0L);
  for (int k0 = 0; k0 < n_back; k0 += k_block_rows) {
    const int m = gather_block(i, k0, std::min(n_back, k0 + k_block_rows), ws);
    if (m == 0) continue;
    for (int a = 0; a < n_cols; ++a) {
      const double* x = data.column(a);
      const std::size_t at = static_cast<std::size_t>(a) * k_block_rows;
      for (int r = 0; r < m; ++r) {
        const double value = x[ws.rows[r]];
        if (intercept) {
          // An extended value is kept as two doubles whose sum is exactly
          // it: loading and storing them is several times faster than the
          // extended format itself on some processors.
          const long double d = value - ws.means[a];
          const double high = static_cast<double>(d);
          ws.centred_high[at + r] = high;
          ws.centred_low[at + r] = static_cast<double>(d - high);
        } else {
          ws.plain[at + r] = value;
        }
      }
    }
    for (int a = 0; a < n_cols; ++a) {
      const int end = layout.column_begin[a + 1];
      for (int v0 = layout.column_begin[a]; v0 < end; v0 += k_pairs_at_once) {
        add_pairs(a, v0, std::min(k_pairs_at_once, end - v0), m, ws);
      }
    }
  }

  const int s = slot(i);
  n_obs[s] = count;
  sum_w[s] = static_cast<double>(sum_weights);
  for (int a = 0; a < n_cols; ++a) {
    mean_xy(s, a) = static_cast<double>(ws.means[a]);
  }
  for (int v = 0; v < n_pairs; ++v) {
    pair_cross(v, s) =
        count < min_obs ? NA_REAL : static_cast<double>(ws.co_moments[v]);
  }
  if (mark_na) mark_missing(i);
}

// A missing value in the newest row marks each pair of its column instead
// of an estimate; the value is copied as it is, so NA stays NA and NaN
// stays NaN. The window's other figures of a marked column are zero.
void GlideCrossProdOfflineMatXX::mark_missing(int i) const {
  const int s = slot(i);
  for (int v = 0; v < layout.n_pairs(); ++v) {
    const int a = layout.first[v];
    const int b = layout.second[v];
    const double value_a = data(i, a);
    const double value_b = data(i, b);
    if (!std::isnan(value_a) && !std::isnan(value_b)) continue;
    if (writes_counts(a, b)) {
      n_obs[s] = 0.0;
      sum_w[s] = 0.0;
    }
    if (a == b) mean_xy(s, a) = 0.0;
    pair_cross(v, s) = std::isnan(value_a) ? value_a : value_b;
  }
}

}  // namespace glide
