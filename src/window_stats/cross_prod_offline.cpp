#include "window_stats/window_stats.h"

#include <cmath>
#include <cstdint>

namespace glide {

namespace {

struct ColumnPair {
  int a;  // a >= b
  int b;
};

// Pair number v runs through the lower triangle column by column:
// (0, 0), (1, 0), ..., (n_cols - 1, 0), (1, 1), (2, 1), ...
ColumnPair pair_of(std::uint64_t v, int n_cols) {
  const double root =
      std::sqrt(4.0 * n_cols * (n_cols + 1.0) - 8.0 * v - 7.0);
  const int b = n_cols - 1 - static_cast<int>(std::floor((root - 1.0) / 2.0));
  const int a =
      static_cast<int>(b * (b + 1) / 2 + v - static_cast<std::uint64_t>(n_cols) * b);
  return {a, b};
}

std::uint64_t pairs_per_window(int n_cols) {
  return static_cast<std::uint64_t>(n_cols) * (n_cols + 1) / 2;
}

}  // namespace

std::size_t offline_task_count(int n_rows, int n_cols) {
  return static_cast<std::size_t>(n_rows) * pairs_per_window(n_cols);
}

void GlideCrossProdOfflineMatXX::operator()(std::size_t begin,
                                            std::size_t end) {
  const std::uint64_t n_pairs = pairs_per_window(n_cols);
  for (std::size_t z = begin; z < end; ++z) {
    const ColumnPair pair = pair_of(z % n_pairs, n_cols);
    window_pair(static_cast<int>(z / n_pairs), pair.a, pair.b);
  }
}

void GlideCrossProdOfflineMatXX::window_pair(int i, int a, int b) {
  // A missing value in the newest row marks the pair instead of an estimate;
  // the value is copied as it is, so NA stays NA and NaN stays NaN.
  if (mark_na) {
    if (std::isnan(data(i, a))) {
      store_cross_prod(a, b, i, data(i, a));
      return;
    }
    if (std::isnan(data(i, b))) {
      store_cross_prod(a, b, i, data(i, b));
      return;
    }
  }

  const int n_back = width < i + 1 ? width : i + 1;

  // Sums run in extended precision; products that are summed uncentred are
  // formed in double, the centred ones in extended precision.
  long double mean_a = 0.0L;
  long double mean_b = 0.0L;
  if (intercept) {
    long double sum_a = 0.0L;
    long double sum_b = 0.0L;
    long double sum_weights = 0.0L;
    for (int k = 0; k < n_back; ++k) {
      const int l = i - k;
      if (!is_valid(l, a, b)) continue;
      const double w = weight_at(k);
      sum_a += data(l, a) * w;
      sum_b += data(l, b) * w;
      sum_weights += w;
    }
    mean_a = sum_a / sum_weights;
    mean_b = sum_b / sum_weights;
  }

  int count = 0;
  long double sum_weights = 0.0L;
  long double co_moment = 0.0L;
  for (int k = 0; k < n_back; ++k) {
    const int l = i - k;
    if (!is_valid(l, a, b)) continue;
    const double w = weight_at(k);
    ++count;
    sum_weights += w;
    if (intercept) {
      co_moment += static_cast<long double>(w) * (data(l, a) - mean_a) *
                   (data(l, b) - mean_b);
    } else {
      co_moment += (data(l, a) * w) * data(l, b);
    }
  }

  if (a == n_cols - 1 && b == n_cols - 1) {
    n_obs[i] = count;
    sum_w[i] = static_cast<double>(sum_weights);
  }
  if (a == b) mean_xy(i, a) = static_cast<double>(mean_a);
  store_cross_prod(a, b, i,
                   count < min_obs ? NA_REAL : static_cast<double>(co_moment));
}

}  // namespace glide
