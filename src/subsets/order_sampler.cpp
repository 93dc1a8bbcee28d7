#include "subsets/order_sampler.h"

#include "run/stop.h"
#include "subsets/cholesky.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace glide {

OrderSampler::OrderSampler(const std::vector<int>& block_sizes,
                           int max_responses)
    : size_(block_sizes), offset_(block_sizes.size() + 1, 0), p_(0),
      A_(nullptr), Y_(nullptr) {
  const int n_players = static_cast<int>(size_.size());
  for (int k = 0; k < n_players; ++k) offset_[k + 1] = offset_[k] + size_[k];
  p_ = offset_.back();
  const std::size_t p = static_cast<std::size_t>(p_);
  const std::size_t g = static_cast<std::size_t>(std::max(max_responses, 1));
  order_.resize(n_players);
  reverse_order_.resize(n_players);
  position_.resize(std::max<std::size_t>(p, 1));
  M_.resize(2 * p * p + 2 * p + 1);
  gains_.resize(n_players * g);
  reverse_gains_.resize(n_players * g);
  unit_sum_.resize(n_players * g);
  players_.resize(n_players);
  positions_.resize(n_players);
  mean_.resize(n_players * g);
  m2_.resize(n_players * g);
}

// The gains of each player (gains[z * P + player]) when the players enter
// in `order`: the columns in the order's blocks, their Cholesky factor L,
// and each response's L^-1 y, whose k-th entry is the k-th column's own
// contribution: its square is that column's gain in explained sum of
// squares, and a player's gain is the sum over its columns.
bool OrderSampler::gains_along(const std::vector<int>& order, int g,
                               const double* syy, double* gains) {
  const int n_players = static_cast<int>(size_.size());
  const std::size_t p = static_cast<std::size_t>(p_);
  double* M = M_.data();         // p x p, upper triangle used
  double* L = M + p * p;         // p x p, lower triangle
  double* y = L + p * p;         // p, the response in the order's columns
  double* c = y + p;             // p, L^-1 y
  std::vector<int>& column_of = position_;  // x column of each position
  int column = 0;
  for (int slot = 0; slot < n_players; ++slot) {
    const int player = order[slot];
    for (int k = 0; k < size_[player]; ++k) column_of[column++] = offset_[player] + k;
  }
  for (int j = 0; j < p_; ++j) {
    const int from_j = column_of[j];
    double* Mj = M + static_cast<std::size_t>(j) * p_;
    for (int i = 0; i <= j; ++i) {
      const int from_i = column_of[i];
      // A's upper triangle holds every pair
      Mj[i] = from_i <= from_j ? A_[from_i + from_j * p_]
                               : A_[from_j + from_i * p_];
    }
  }
  if (!cholesky_factor(M, p_, p_, L)) return false;
  for (int z = 0; z < g; ++z) {
    for (int i = 0; i < p_; ++i) y[i] = Y_[column_of[i] + z * p_];
    forward_solve(L, p_, y, c);
    int position = 0;
    for (int slot = 0; slot < n_players; ++slot) {
      const int player = order[slot];
      double gain = 0.0;
      for (int k = 0; k < size_[player]; ++k, ++position) {
        gain += c[position] * c[position];
      }
      gains[z * n_players + player] = gain / syy[z];
    }
  }
  return true;
}

// A uniformly random order of the players (Fisher-Yates).
void OrderSampler::shuffle(std::vector<int>& order, KeyedStream& stream) const {
  const int n_players = static_cast<int>(order.size());
  for (int k = 0; k < n_players; ++k) order[k] = k;
  for (int k = n_players - 1; k > 0; --k) {
    std::swap(order[k], order[stream.below(static_cast<std::uint32_t>(k + 1))]);
  }
}

int OrderSampler::estimate(const double* A, const double* Y, const double* syy,
                           int g, KeyedStream& stream, const Settings& settings,
                           double* values, double* std_error) {
  A_ = A;
  Y_ = Y;
  const int n_players = static_cast<int>(size_.size());
  const std::size_t n_cells = static_cast<std::size_t>(n_players) * g;
  std::fill(mean_.begin(), mean_.begin() + n_cells, 0.0);
  std::fill(m2_.begin(), m2_.begin() + n_cells, 0.0);
  // A unit of draws: P pairs of orders whose forward orders put every
  // player in every position once, each order with its reverse, for up to
  // k_max_balanced_players players; beyond, where a unit of P pairs would
  // cost more than the tolerance needs, one antithetic pair; or, for the
  // comparison, two independent orders. Units are independent of each
  // other, so their spread gives the standard errors.
  const int rows = settings.antithetic && n_players <= k_max_balanced_players
                       ? n_players
                       : 1;
  const int orders_per_unit = 2 * rows;
  const int max_units = std::max(1, settings.max_orders / orders_per_unit);
  int units = 0;
  while (units < max_units) {
    // a window may draw orders for seconds (a tiny tolerance, many orders)
    leave_if_stop_requested();
    std::fill(unit_sum_.begin(), unit_sum_.begin() + n_cells, 0.0);
    if (settings.antithetic) {
      shuffle(players_, stream);
      shuffle(positions_, stream);
      for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < n_players; ++k) {
          order_[k] = players_[(positions_[k] + r) % n_players];
          reverse_order_[n_players - 1 - k] = order_[k];
        }
        if (!add_pair(g, syy)) return -1;
      }
    } else {
      shuffle(order_, stream);
      shuffle(reverse_order_, stream);
      if (!add_pair(g, syy)) return -1;
    }
    ++units;
    // Welford's running mean and sum of squared deviations of the units'
    // means
    double largest_se = 0.0;
    for (std::size_t c = 0; c < n_cells; ++c) {
      const double draw = unit_sum_[c] / (2.0 * rows);
      const double delta = draw - mean_[c];
      mean_[c] += delta / units;
      m2_[c] += delta * (draw - mean_[c]);
      if (units > 1) {
        largest_se = std::max(largest_se,
                              std::sqrt(m2_[c] / (units - 1.0) / units));
      }
    }
    if (units >= settings.min_units && largest_se <= settings.tolerance) break;
  }
  for (std::size_t c = 0; c < n_cells; ++c) {
    values[c] = mean_[c];
    std_error[c] = units > 1 ? std::sqrt(m2_[c] / (units - 1.0) / units) : NAN;
  }
  return orders_per_unit * units;
}

// The gains along order_ and reverse_order_, added to the unit's sums.
bool OrderSampler::add_pair(int g, const double* syy) {
  if (!gains_along(order_, g, syy, gains_.data()) ||
      !gains_along(reverse_order_, g, syy, reverse_gains_.data())) {
    return false;
  }
  const std::size_t n_cells = size_.size() * static_cast<std::size_t>(g);
  for (std::size_t c = 0; c < n_cells; ++c) {
    unit_sum_[c] += gains_[c] + reverse_gains_[c];
  }
  return true;
}

}  // namespace glide
