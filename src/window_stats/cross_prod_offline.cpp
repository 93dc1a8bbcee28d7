#include "window_stats/window_stats.h"

#include "run/stop.h"

#include <cmath>

namespace glide {

std::size_t offline_task_count(int n_rows, const PairLayout& layout) {
  return static_cast<std::size_t>(n_rows) * layout.n_pairs();
}

void GlideCrossProdOfflineMatXX::operator()(std::size_t begin,
                                            std::size_t end) {
  const std::size_t n_pairs = layout.n_pairs();
  for (std::size_t t = begin; t < end; ++t) {
    if (stop_requested()) return;
    window_pair(static_cast<int>(t / n_pairs), static_cast<int>(t % n_pairs));
  }
}

void GlideCrossProdOfflineMatXX::window_pair(int i, int v) {
  const int a = layout.first[v];
  const int b = layout.second[v];
  // A missing value in the newest row marks the pair instead of an estimate;
  // the value is copied as it is, so NA stays NA and NaN stays NaN. The
  // window's other figures are zero, whatever a slot held before.
  if (mark_na && (std::isnan(data(i, a)) || std::isnan(data(i, b)))) {
    const int s = slot(i);
    if (writes_counts(a, b)) {
      n_obs[s] = 0.0;
      sum_w[s] = 0.0;
    }
    if (a == b) mean_xy(s, a) = 0.0;
    pair_cross(v, s) = std::isnan(data(i, a)) ? data(i, a) : data(i, b);
    return;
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
      const double w = weight_at(k) * scale_of(l);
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
    const double w = weight_at(k) * scale_of(l);
    ++count;
    sum_weights += w;
    if (intercept) {
      co_moment += static_cast<long double>(w) * (data(l, a) - mean_a) *
                   (data(l, b) - mean_b);
    } else {
      co_moment += (data(l, a) * w) * data(l, b);
    }
  }

  const int s = slot(i);
  if (writes_counts(a, b)) {
    n_obs[s] = count;
    sum_w[s] = static_cast<double>(sum_weights);
  }
  if (a == b) mean_xy(s, a) = static_cast<double>(mean_a);
  pair_cross(v, s) =
      count < min_obs ? NA_REAL : static_cast<double>(co_moment);
}

}  // namespace glide
