#include "window_stats/window_stats.h"

#include "run/stop.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace glide {

namespace {

// Two doubles side by side: the sums over a window's rows run two rows at a
// time in each of two pairs of partial sums, which the compiler keeps in
// vector registers on any target (GCC's and Clang's vector extension).
// Unaligned loads are allowed, and the type may alias double.
typedef double Lanes __attribute__((vector_size(16)));
typedef double LanesAt __attribute__((vector_size(16), aligned(8), may_alias));

inline Lanes lanes_at(const double* at) {
  return *reinterpret_cast<const LanesAt*>(at);
}
inline void store_lanes(double* at, Lanes value) {
  *reinterpret_cast<LanesAt*>(at) = value;
}
inline double lanes_total(Lanes first, Lanes second) {
  const Lanes both = first + second;
  return both[0] + both[1];
}

// Sums summed side by side, with their shared factor read once for all.
constexpr int k_pairs_at_once = 4;

// out[t] = the sum of first[r] * second[t][r] over r < m, for t < N, in
// double: four partial sums each, so that the additions do not wait for
// each other.
template <int N>
void dots(const double* first, const double* const* second, int m,
          double* out) {
  Lanes s[N][2];
#pragma GCC unroll 4
  for (int t = 0; t < N; ++t) s[t][0] = s[t][1] = Lanes{0.0, 0.0};
  int r = 0;
  for (; r + 4 <= m; r += 4) {
    const Lanes f0 = lanes_at(first + r);
    const Lanes f1 = lanes_at(first + r + 2);
#pragma GCC unroll 4
    for (int t = 0; t < N; ++t) {
      s[t][0] += f0 * lanes_at(second[t] + r);
      s[t][1] += f1 * lanes_at(second[t] + r + 2);
    }
  }
#pragma GCC unroll 4
  for (int t = 0; t < N; ++t) {
    double tail = 0.0;
    for (int q = r; q < m; ++q) tail += first[q] * second[t][q];
    out[t] = lanes_total(s[t][0], s[t][1]) + tail;
  }
}

// The same for n <= k_pairs_at_once sums.
void dots(const double* first, const double* const* second, int n, int m,
          double* out) {
  switch (n) {
    case 4: return dots<4>(first, second, m, out);
    case 3: return dots<3>(first, second, m, out);
    case 2: return dots<2>(first, second, m, out);
    default: return dots<1>(first, second, m, out);
  }
}

double total(const double* x, int m) {
  Lanes s0 = {0.0, 0.0};
  Lanes s1 = {0.0, 0.0};
  int r = 0;
  for (; r + 4 <= m; r += 4) {
    s0 += lanes_at(x + r);
    s1 += lanes_at(x + r + 2);
  }
  double tail = 0.0;
  for (; r < m; ++r) tail += x[r];
  return lanes_total(s0, s1) + tail;
}

}  // namespace

std::size_t offline_task_count(int n_rows, const PairLayout&) {
  return static_cast<std::size_t>(n_rows);
}

// What a task works with, sized once per task for the longest window: the
// complete rows' weights and values (copied only where the window has
// missing rows or row factors), and each column's centred values, alone
// and times the weights.
struct GlideCrossProdOfflineMatXX::Workspace {
  Workspace(int n_cols, int n_pairs, int rows)
      : w(rows), values(static_cast<std::size_t>(n_cols) * rows),
        centred(values.size()), weighted(values.size()), columns(n_cols),
        means(n_cols), co_moments(n_pairs) {}

  std::vector<double> w;
  std::vector<double> values;
  std::vector<double> centred;
  std::vector<double> weighted;
  std::vector<const double*> columns;
  std::vector<double> means;
  std::vector<double> co_moments;
};

void GlideCrossProdOfflineMatXX::operator()(std::size_t begin,
                                            std::size_t end) {
  Workspace ws(n_cols, layout.n_pairs(), std::max(1, std::min(width, n_rows)));
  for (std::size_t i = begin; i < end; ++i) {
    if (stop_requested()) return;
    window(static_cast<int>(i), ws);
  }
}

// The complete rows of window i, oldest first: their weights in `weights`
// and each column's values from ws.columns[a]; returns how many. A window
// without missing rows reads its rows and weights where they lie.
int GlideCrossProdOfflineMatXX::gather_rows(int i, const double*& w,
                                            Workspace& ws) const {
  const int n_back = std::min(width, i + 1);
  const int oldest = i - n_back + 1;
  // row oldest + r is n_back - 1 - r rows back: weights[n - n_back + r]
  const double* window_weights = weights.memptr() + (n - n_back);
  bool complete = true;
  for (int l = oldest; l <= i && complete; ++l) complete = any_na[l] == 0;
  if (complete) {
    for (int a = 0; a < n_cols; ++a) ws.columns[a] = data.column(a) + oldest;
    if (row_scale == nullptr) {
      w = window_weights;
    } else {
      for (int r = 0; r < n_back; ++r) {
        ws.w[r] = window_weights[r] * row_scale[oldest + r];
      }
      w = ws.w.data();
    }
    return n_back;
  }
  int m = 0;
  for (int r = 0; r < n_back; ++r) {
    const int l = oldest + r;
    if (any_na[l] != 0) continue;
    ws.w[m] = window_weights[r] * scale_of(l);
    for (int a = 0; a < n_cols; ++a) {
      ws.values[static_cast<std::size_t>(a) * ws.w.size() + m] = data(l, a);
    }
    ++m;
  }
  for (int a = 0; a < n_cols; ++a) {
    ws.columns[a] = ws.values.data() + static_cast<std::size_t>(a) * ws.w.size();
  }
  w = ws.w.data();
  return m;
}

// The co-moments of the n_at_once pairs of column a from v0 on.
void GlideCrossProdOfflineMatXX::add_pairs(int a, int v0, int n_at_once, int m,
                                           Workspace& ws) const {
  const std::size_t rows = ws.w.size();
  const double* first = ws.weighted.data() + static_cast<std::size_t>(a) * rows;
  const double* second[k_pairs_at_once];
  for (int t = 0; t < n_at_once; ++t) {
    second[t] = ws.centred.data() +
                static_cast<std::size_t>(layout.second[v0 + t]) * rows;
  }
  dots(first, second, n_at_once, m, ws.co_moments.data() + v0);
}

// Sums run in double, four partial sums at a time; the co-moments are
// formed from the centred values, whose error is that of one rounding each,
// and the means' own rounding reaches them only squared (the centred values
// add up to zero).
void GlideCrossProdOfflineMatXX::window(int i, Workspace& ws) const {
  const int n_pairs = layout.n_pairs();
  const std::size_t rows = ws.w.size();
  const double* w = nullptr;
  const int m = gather_rows(i, w, ws);
  if (!intercept) return window_about_zero(i, w, m, ws);
  const double sum_weights = total(w, m);

  for (int a0 = 0; a0 < n_cols; a0 += k_pairs_at_once) {
    const int n_at_once = std::min(k_pairs_at_once, n_cols - a0);
    dots(w, ws.columns.data() + a0, n_at_once, m, ws.means.data() + a0);
    for (int a = a0; a < a0 + n_at_once; ++a) ws.means[a] /= sum_weights;
  }
  for (int a = 0; a < n_cols; ++a) {
    const double* x = ws.columns[a];
    const double mean = ws.means[a];
    double* centred = ws.centred.data() + static_cast<std::size_t>(a) * rows;
    double* weighted = ws.weighted.data() + static_cast<std::size_t>(a) * rows;
    const Lanes by = {mean, mean};
    int r = 0;
    for (; r + 4 <= m; r += 4) {
      const Lanes d0 = lanes_at(x + r) - by;
      const Lanes d1 = lanes_at(x + r + 2) - by;
      store_lanes(centred + r, d0);
      store_lanes(centred + r + 2, d1);
      store_lanes(weighted + r, lanes_at(w + r) * d0);
      store_lanes(weighted + r + 2, lanes_at(w + r + 2) * d1);
    }
    for (; r < m; ++r) {
      const double d = x[r] - mean;
      centred[r] = d;
      weighted[r] = w[r] * d;
    }
  }
  for (int a = 0; a < n_cols; ++a) {
    const int end = layout.column_begin[a + 1];
    for (int v0 = layout.column_begin[a]; v0 < end; v0 += k_pairs_at_once) {
      add_pairs(a, v0, std::min(k_pairs_at_once, end - v0), m, ws);
    }
  }

  const int s = slot(i);
  n_obs[s] = m;
  sum_w[s] = sum_weights;
  for (int a = 0; a < n_cols; ++a) mean_xy(s, a) = ws.means[a];
  for (int v = 0; v < n_pairs; ++v) {
    pair_cross(v, s) = m < min_obs ? NA_REAL : ws.co_moments[v];
  }
  if (mark_na) mark_missing(i);
}

// Without intercept the cross-products are taken about zero. Their sums
// need all the precision the extended format gives: the columns' levels
// then stay in the system, whose condition grows with the square of level
// over spread, and double sums would move ill-conditioned windows across
// the solvability limit. Each sum runs from the newest row back, in
// extended precision, over products (x_a w) x_b formed in double; the pairs
// of a column go side by side, each its own chain of additions.
void GlideCrossProdOfflineMatXX::window_about_zero(int i, const double* w,
                                                   int m, Workspace& ws) const {
  long double sum_weights = 0.0L;
  for (int r = m - 1; r >= 0; --r) sum_weights += w[r];
  for (int a = 0; a < n_cols; ++a) {
    const double* x = ws.columns[a];
    const int end = layout.column_begin[a + 1];
    for (int v0 = layout.column_begin[a]; v0 < end; v0 += k_pairs_at_once) {
      const int n_at_once = std::min(k_pairs_at_once, end - v0);
      const double* y[k_pairs_at_once];
      long double sum[k_pairs_at_once] = {0.0L, 0.0L, 0.0L, 0.0L};
      for (int t = 0; t < k_pairs_at_once; ++t) {
        y[t] = ws.columns[layout.second[v0 + std::min(t, n_at_once - 1)]];
      }
      for (int r = m - 1; r >= 0; --r) {
        const double first = x[r] * w[r];
        sum[0] += first * y[0][r];
        sum[1] += first * y[1][r];
        sum[2] += first * y[2][r];
        sum[3] += first * y[3][r];
      }
      for (int t = 0; t < n_at_once; ++t) {
        ws.co_moments[v0 + t] = static_cast<double>(sum[t]);
      }
    }
  }
  const int s = slot(i);
  n_obs[s] = m;
  sum_w[s] = static_cast<double>(sum_weights);
  for (int a = 0; a < n_cols; ++a) mean_xy(s, a) = 0.0;
  for (int v = 0; v < layout.n_pairs(); ++v) {
    pair_cross(v, s) = m < min_obs ? NA_REAL : ws.co_moments[v];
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
