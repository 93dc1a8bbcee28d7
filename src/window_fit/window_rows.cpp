#include "window_fit/window_rows.h"

#include "run/stop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace glide {

int WindowRows::gather(int i, const std::vector<int>& columns,
                       std::vector<double>& out, std::vector<double>& means,
                       double* sum_w) const {
  const int n_weights = static_cast<int>(opt_.weights.n_elem);
  const int w = stats_.slot(i);
  const int first_row = std::max(0, i - opt_.width + 1);
  std::vector<int> rows;
  std::vector<double> weights;
  for (int l = i; l >= first_row; --l) {
    if (any_na_[l] != 0) continue;
    double weight = opt_.weights[n_weights - 1 - (i - l)];
    if (opt_.row_scale != nullptr) weight *= opt_.row_scale[l];
    if (weight == 0.0) continue;
    rows.push_back(l);
    weights.push_back(weight);
  }
  const int m = static_cast<int>(rows.size());
  const int k = static_cast<int>(columns.size());
  out.resize(static_cast<std::size_t>(m) * k);
  means.assign(k, 0.0);
  long double total = 0.0L;
  for (double weight : weights) total += weight;
  *sum_w = static_cast<double>(total);
  for (int j = 0; j < k; ++j) {
    const int c = columns[j];
    const int exponent = stats_.exponent(w, c);
    double* to = out.data() + static_cast<std::size_t>(j) * m;
    long double sum = 0.0L;
    for (int r = 0; r < m; ++r) {
      to[r] = std::ldexp(data_(rows[r], c), exponent);
      sum += static_cast<long double>(weights[r]) * to[r];
    }
    const long double mean = opt_.intercept ? sum / total : 0.0L;
    means[j] = static_cast<double>(mean);
    for (int r = 0; r < m; ++r) {
      to[r] = static_cast<double>((to[r] - mean) *
                                  std::sqrt(static_cast<long double>(weights[r])));
    }
  }
  return m;
}

namespace {

// One Householder reflection: the rows [t, m) of column c of W (m x k)
// turned into a multiple of the first of them, and the same reflection
// applied to every other column. False, with nothing changed, when nothing
// is left of the column (its norm below the rounding of its own `size`):
// it lies in the span of the columns reduced before it.
bool absorb_column(double* W, int m, int k, int t, int c, double size) {
  double* v = W + static_cast<std::size_t>(c) * m;
  long double norm2 = 0.0L;
  for (int r = t; r < m; ++r) norm2 += static_cast<long double>(v[r]) * v[r];
  const double s = static_cast<double>(std::sqrt(norm2));
  if (t >= m || !(s > k_min_rcond * size)) return false;
  const double alpha = v[t] >= 0.0 ? -s : s;
  v[t] -= alpha;
  // u' u / 2 for u = v - alpha e_t
  const double half = s * (s + std::fabs(v[t] + alpha));
  for (int q = 0; q < k; ++q) {
    if (q == c) continue;
    double* x = W + static_cast<std::size_t>(q) * m;
    long double dot = 0.0L;
    for (int r = t; r < m; ++r) dot += static_cast<long double>(v[r]) * x[r];
    const double f = static_cast<double>(dot / half);
    for (int r = t; r < m; ++r) x[r] -= f * v[r];
  }
  v[t] = alpha;
  for (int r = t + 1; r < m; ++r) v[r] = 0.0;
  return true;
}

double column_norm(const double* W, int m, int c) {
  long double sum = 0.0L;
  const double* x = W + static_cast<std::size_t>(c) * m;
  for (int r = 0; r < m; ++r) sum += static_cast<long double>(x[r]) * x[r];
  return static_cast<double>(std::sqrt(sum));
}

// The sum of squares of rows [0, t) of column c: what the columns reduced so
// far explain of it.
long double explained(const double* W, int m, int t, int c) {
  const double* x = W + static_cast<std::size_t>(c) * m;
  long double sum = 0.0L;
  for (int r = 0; r < t; ++r) sum += static_cast<long double>(x[r]) * x[r];
  return sum;
}

// The walk of every coalition, depth first: each child is its parent's
// reduced rows (one buffer per depth) with one more player's columns
// reduced.
struct OrthogonalWalk {
  int m;
  int k;
  int p;
  int g;
  int n_players;
  std::vector<int> first;
  std::vector<int> size;
  std::vector<double> column_size;
  std::vector<long double> total;
  double* rsq;
  double* stack;
  std::uint32_t visited = 0;

  void record(const double* W, int t, std::uint32_t mask) const {
    const std::size_t n_subsets = std::size_t{1} << n_players;
    for (int z = 0; z < g; ++z) {
      rsq[z * n_subsets + mask] =
          static_cast<double>(explained(W, m, t, p + z) / total[z]);
    }
  }

  void visit(int depth, std::uint32_t mask, int next, int t) {
    const std::size_t cells = static_cast<std::size_t>(m) * k;
    const double* W = stack + depth * cells;
    for (int j = next; j < n_players; ++j) {
      if (++visited % 256 == 0) leave_if_stop_requested();
      double* V = stack + (depth + 1) * cells;
      std::memcpy(V, W, cells * sizeof(double));
      int t_child = t;
      for (int c = first[j]; c < first[j] + size[j]; ++c) {
        if (absorb_column(V, m, k, t_child, c, column_size[c])) ++t_child;
      }
      const std::uint32_t child = mask | (std::uint32_t{1} << j);
      record(V, t_child, child);
      visit(depth + 1, child, j + 1, t_child);
    }
  }
};

// W (m x k) replaced by the triangle R of W = Q R, its first min(m, k) rows,
// column-major with that many rows: every coalition's R-squared is the same
// from R as from W, since Q keeps every inner product, and the walk then
// costs k rather than m per row it reduces. A column with nothing left of it
// below its row is left as it is there. Returns the rows kept.
int triangle_of(double* W, int m, int k) {
  if (m <= k) return m;
  for (int c = 0; c < k; ++c) {
    absorb_column(W, m, k, c, c, column_norm(W, m, c));
    double* v = W + static_cast<std::size_t>(c) * m;
    for (int r = c + 1; r < m; ++r) v[r] = 0.0;
  }
  for (int c = 1; c < k; ++c) {
    std::memmove(W + static_cast<std::size_t>(c) * k,
                 W + static_cast<std::size_t>(c) * m, k * sizeof(double));
  }
  return k;
}

}  // namespace

double orthogonal_table_work(int m, int p, int g, int n_players) {
  const double k = p + g;
  return m * k * k * 4.0 + std::ldexp(1.0, n_players) * std::min<double>(m, k) * k * 4.0;
}

void orthogonal_rsq_table(double* W, int m, int p, int g, int n_controls,
                          const std::vector<int>& block_sizes, double* rsq,
                          std::vector<double>& stack) {
  OrthogonalWalk walk;
  // sizes (and so what counts as nothing left of a column) are those of
  // the rows themselves
  std::vector<double> column_size;
  for (int c = 0; c < p + g; ++c) column_size.push_back(column_norm(W, m, c));
  m = triangle_of(W, m, p + g);
  walk.m = m;
  walk.k = p + g;
  walk.p = p;
  walk.g = g;
  walk.n_players = static_cast<int>(block_sizes.size());
  int next = n_controls;
  for (int size : block_sizes) {
    walk.first.push_back(next);
    walk.size.push_back(size);
    next += size;
  }
  walk.column_size = column_size;
  for (int z = 0; z < g; ++z) {
    const double size = walk.column_size[p + z];
    walk.total.push_back(static_cast<long double>(size) * size);
  }
  const std::size_t cells = static_cast<std::size_t>(m) * walk.k;
  stack.resize(cells * (walk.n_players + 1));
  walk.stack = stack.data();
  walk.rsq = rsq;
  // the controls first, at the root
  int t = 0;
  for (int c = 0; c < n_controls; ++c) {
    if (absorb_column(W, m, walk.k, t, c, walk.column_size[c])) ++t;
  }
  std::memcpy(walk.stack, W, cells * sizeof(double));
  walk.record(walk.stack, t, 0);
  walk.visit(0, 0, 0, t);
}

bool orthogonal_fit(double* W, int m, int p, bool intercept,
                    const std::vector<double>& means, double sum_w,
                    double n_obs, const FitRow& out) {
  const int k = p + 1;
  for (int c = 0; c < p; ++c) {
    if (!absorb_column(W, m, k, c, c, column_norm(W, m, c))) return false;
  }
  const double* R = W;
  const double* y = W + static_cast<std::size_t>(p) * m;
  // b = R^-1 (Q'y), from the last row up
  std::vector<double> b(p);
  for (int a = p - 1; a >= 0; --a) {
    long double v = y[a];
    for (int c = a + 1; c < p; ++c) v -= static_cast<long double>(R[a + c * m]) * b[c];
    b[a] = static_cast<double>(v / R[a + a * m]);
  }
  const int offset = intercept ? 1 : 0;
  if (intercept) {
    long double fitted = 0.0L;
    for (int a = 0; a < p; ++a) fitted += static_cast<long double>(means[a]) * b[a];
    out.coefficient(0) = static_cast<double>(means[p] - fitted);
  }
  for (int a = 0; a < p; ++a) out.coefficient(offset + a) = b[a];

  long double total = 0.0L;
  for (int r = 0; r < m; ++r) total += static_cast<long double>(y[r]) * y[r];
  long double residual = 0.0L;
  for (int r = p; r < m; ++r) residual += static_cast<long double>(y[r]) * y[r];
  *out.r_squared = static_cast<double>((total - residual) / total);

  const int df = static_cast<int>(n_obs - (p + offset));
  if (df <= 0) {
    out.errors_na(p + offset);
    return true;
  }
  const double sigma2 = static_cast<double>(residual / df);
  // row a of R^-1 gives (S^-1)_aa as its squared norm: R^-1 column by column
  std::vector<double> inverse(static_cast<std::size_t>(p) * p, 0.0);
  for (int c = 0; c < p; ++c) {
    inverse[c + c * p] = 1.0 / R[c + c * m];
    for (int a = c - 1; a >= 0; --a) {
      long double v = 0.0L;
      for (int q = a + 1; q <= c; ++q) {
        v -= static_cast<long double>(R[a + q * m]) * inverse[q + c * p];
      }
      inverse[a + c * p] = static_cast<double>(v / R[a + a * m]);
    }
  }
  for (int a = 0; a < p; ++a) {
    long double row = 0.0L;
    for (int c = a; c < p; ++c) {
      row += static_cast<long double>(inverse[a + c * p]) * inverse[a + c * p];
    }
    out.error(offset + a) = std::sqrt(static_cast<double>(row * sigma2));
  }
  if (intercept) {
    // x_mean' S^-1 x_mean = ||R^-T x_mean||^2
    long double form = 0.0L;
    for (int c = 0; c < p; ++c) {
      long double u = 0.0L;
      for (int a = 0; a <= c; ++a) {
        u += static_cast<long double>(inverse[a + c * p]) * means[a];
      }
      form += u * u;
    }
    out.error(0) = std::sqrt(
        static_cast<double>(sigma2 * (1.0L / sum_w + form)));
  }
  return true;
}

}  // namespace glide
