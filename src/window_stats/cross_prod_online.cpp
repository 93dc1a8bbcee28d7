#include "window_stats/window_stats.h"

#include <cmath>

namespace glide {

namespace {

// Decayed running sums of one column pair over the current window.
struct RunningPair {
  int count = 0;
  int nonzero_a = 0;  // valid rows whose value in column a is not zero
  int nonzero_b = 0;
  long double sum_weights = 0.0L;
  long double sum_a = 0.0L;
  long double sum_b = 0.0L;
  long double mean_a = 0.0L;
  long double mean_b = 0.0L;
  long double prev_mean_b = 0.0L;
  long double co_moment = 0.0L;
};

}  // namespace

std::size_t online_task_count(const PairLayout& layout) {
  return static_cast<std::size_t>(layout.n_cols());
}

void GlideCrossProdOnlineMatXX::operator()(std::size_t begin,
                                           std::size_t end) {
  // Without rows there may be no weights either, and nothing to compute.
  if (n_rows == 0) return;
  for (std::size_t a = begin; a < end; ++a) {
    for (int v = layout.column_begin[a]; v < layout.column_begin[a + 1]; ++v) {
      pair_pass(v);
    }
  }
}

void GlideCrossProdOnlineMatXX::pair_pass(int v) {
  const int a = layout.first[v];
  const int b = layout.second[v];
  // Every row already in the window ages by one position per step, which for
  // exponential weights is one multiplication by the decay factor.
  const double w_new = weights[n - 1];
  double decay = n >= 2 ? weights[n - 2] / weights[n - 1] : weights[0];
  if (n >= 2 && weights[n - 2] == weights[n - 1]) decay = 1.0;
  const long double lambda = decay;

  // A row leaves after width decays (only when n_rows > width, which implies
  // n >= width). It is removed with the weight the running sums have given it,
  // built by the same decays in extended precision rather than read off the
  // weight vector, so that what is removed is what was added: otherwise the
  // sums of a column that has become constant would keep residues of the size
  // of double rounding of its earlier values.
  long double w_leave = 0.0L;
  if (n >= width) {
    w_leave = w_new;
    for (int k = 0; k < width; ++k) w_leave *= lambda;
  }

  RunningPair s;
  for (int j = 0; j < n_rows; ++j) {
    const bool new_valid = is_valid(j, a, b);
    const int o = j - width;
    const bool old_valid = o >= 0 && is_valid(o, a, b);
    if (new_valid) {
      ++s.count;
      s.nonzero_a += data(j, a) != 0.0;
      s.nonzero_b += data(j, b) != 0.0;
    }
    if (old_valid) {
      --s.count;
      s.nonzero_a -= data(o, a) != 0.0;
      s.nonzero_b -= data(o, b) != 0.0;
    }

    if (width >= 2) {
      // Decay, add the new row, remove the leaving one.
      s.sum_weights = lambda * s.sum_weights;
      s.sum_a = lambda * s.sum_a;
      s.sum_b = lambda * s.sum_b;
      if (new_valid) {
        s.sum_weights += w_new;
        s.sum_a += static_cast<long double>(w_new) * data(j, a);
        s.sum_b += static_cast<long double>(w_new) * data(j, b);
      }
      if (old_valid) {
        s.sum_weights -= w_leave;
        s.sum_a -= w_leave * data(o, a);
        s.sum_b -= w_leave * data(o, b);
      }
      // Once every nonzero value of a column has left the window, its sums
      // are exactly zero, as a fresh computation would give; keeping the
      // rounding residue of the removals instead would make an all-zero
      // regressor look like a tiny but genuine one.
      if (s.nonzero_a == 0) s.sum_a = 0.0L;
      if (s.nonzero_b == 0) s.sum_b = 0.0L;
      if (intercept && s.count > 0) {
        s.prev_mean_b = s.mean_b;
        s.mean_a = s.sum_a / s.sum_weights;
        s.mean_b = s.sum_b / s.sum_weights;
      }
      // Adding and removing one point with the means moved once is exact when
      // the new mean of a meets the old mean of b.
      s.co_moment = lambda * s.co_moment;
      if (new_valid) {
        s.co_moment += static_cast<long double>(w_new) *
                       (data(j, a) - s.mean_a) * (data(j, b) - s.prev_mean_b);
      }
      if (old_valid) {
        s.co_moment -= w_leave * (data(o, a) - s.mean_a) *
                       (data(o, b) - s.prev_mean_b);
      }
      if (s.nonzero_a == 0 || s.nonzero_b == 0) s.co_moment = 0.0L;
    } else if (new_valid) {
      s.sum_weights = w_new;
      s.sum_a = static_cast<long double>(w_new) * data(j, a);
      s.sum_b = static_cast<long double>(w_new) * data(j, b);
      if (intercept && s.count > 0) {
        s.mean_a = s.sum_a / s.sum_weights;
        s.mean_b = s.sum_b / s.sum_weights;
      }
      s.co_moment = static_cast<long double>(w_new) * (data(j, a) - s.mean_a) *
                    (data(j, b) - s.mean_b);
    } else {
      s.sum_weights = s.sum_a = s.sum_b = s.co_moment = 0.0L;
    }

    if (writes_counts(a, b)) {
      n_obs[j] = s.count;
      sum_w[j] = static_cast<double>(s.sum_weights);
    }
    if (a == b) mean_xy(j, a) = static_cast<double>(s.mean_a);

    double reported;
    if (mark_na && std::isnan(data(j, a))) {
      reported = data(j, a);
    } else if (mark_na && std::isnan(data(j, b))) {
      reported = data(j, b);
    } else if (s.count < min_obs) {
      reported = NA_REAL;
    } else {
      reported = static_cast<double>(s.co_moment);
    }
    pair_cross(v, j) = reported;
  }
}

}  // namespace glide
