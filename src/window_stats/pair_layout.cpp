/*
 * Numbers the column pairs whose cross products are kept, sizes the per-window statistics by that
 * numbering, and unpacks them into full matrices. Each column's pairs lie together, its pair with
 * itself last, and column_begin holds their starts plus a closing end.
 */
#include "window_stats/window_stats.h"

#include <algorithm>
#include <utility>

namespace glide {

PairLayout PairLayout::every_pair(int n_cols) {
  PairLayout layout;
  // For 3 columns the pairs are 00, 10, 11, 20, 21, 22 and column_begin is 0, 1, 3, 6.
  for (int a = 0; a < n_cols; ++a) {
    layout.column_begin.push_back(layout.n_pairs());
    for (int b = 0; b <= a; ++b) {
      layout.first.push_back(a);
      layout.second.push_back(b);
    }
  }
  layout.column_begin.push_back(layout.n_pairs());
  return layout;
}

PairLayout PairLayout::regressors_and_responses(int p, int q) {
  PairLayout layout = every_pair(p);
  // The closing end goes, since the first response pushes the same value as its start. With p = 2
  // and q = 2, column_begin ends as 0, 1, 3, 6, 9.
  layout.column_begin.pop_back();
  for (int z = 0; z < q; ++z) {
    const int response = p + z;
    layout.column_begin.push_back(layout.n_pairs());
    for (int b = 0; b < p; ++b) {
      layout.first.push_back(response);
      layout.second.push_back(b);
    }
    layout.first.push_back(response);
    layout.second.push_back(response);
  }
  layout.column_begin.push_back(layout.n_pairs());
  return layout;
}

// The sizes are read from `layout`, as `pairs` has been moved from; layout must stay declared
// before the other members.
WindowStats::WindowStats(int capacity, PairLayout pairs)
    : layout(std::move(pairs)), n_obs(capacity, arma::fill::zeros),
      sum_w(capacity, arma::fill::zeros),
      mean_xy(capacity, layout.n_cols(), arma::fill::zeros),
      pair_cross(layout.n_pairs(), capacity, arma::fill::zeros),
      exponents(static_cast<std::size_t>(capacity) * layout.n_cols(), 0) {}

int windows_per_run(int asked, double bytes_per_window, int n, int at_least) {
  const double fit = asked > 0 ? asked : k_stats_run_bytes / bytes_per_window;
  // Capped at n while still a double, so a huge quotient cannot overflow the int.
  const int windows = static_cast<int>(std::min(fit, static_cast<double>(n)));
  return std::min(n, std::max(windows, at_least));
}

arma::cube pair_cross_to_cube(const arma::mat& pair_cross,
                              const PairLayout& layout) {
  const int n_cols = layout.n_cols();
  // Pairs outside the layout, such as two different responses, stay zero.
  arma::cube cube(n_cols, n_cols, pair_cross.n_cols, arma::fill::zeros);
  for (arma::uword i = 0; i < pair_cross.n_cols; ++i) {
    for (int v = 0; v < layout.n_pairs(); ++v) {
      const int a = layout.first[v];
      const int b = layout.second[v];
      cube(a, b, i) = pair_cross(v, i);
      cube(b, a, i) = pair_cross(v, i);
    }
  }
  return cube;
}

}  // namespace glide
