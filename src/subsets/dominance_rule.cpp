#include "subsets/value_rules.h"

#include "run/stop.h"

#include <algorithm>
#include <cmath>

namespace glide {

Dominance::Dominance(int n_players)
    : n_players_(n_players), coalitions_by_size_(std::max(n_players, 1)),
      subset_size_(std::size_t{1} << n_players) {
  // C(P - 1, k), the coalitions of k of the other players
  coalitions_by_size_[0] = 1.0;
  for (int k = 1; k < n_players; ++k) {
    coalitions_by_size_[k] = coalitions_by_size_[k - 1] *
                             static_cast<double>(n_players - k) /
                             static_cast<double>(k);
  }
  for (std::size_t k = 1; k < subset_size_.size(); ++k) {
    subset_size_[k] = subset_size_[k >> 1] + (k & 1);
  }
}

void Dominance::conditional(const double* rsq, double* out) const {
  const int P = n_players_;
  const std::uint32_t n_subsets = std::uint32_t{1} << P;
  std::fill(out, out + static_cast<std::size_t>(P) * P, 0.0);
  for (int i = 0; i < P; ++i) {
    const std::uint32_t bit = std::uint32_t{1} << i;
    for (std::uint32_t S = 0; S < n_subsets; ++S) {
      if (S & bit) continue;
      out[i + P * subset_size_[S]] += rsq[S | bit] - rsq[S];
    }
    for (int k = 0; k < P; ++k) out[i + P * k] /= coalitions_by_size_[k];
  }
}

void Dominance::complete(const double* rsq, double* out) const {
  const int P = n_players_;
  const std::uint32_t all = (std::uint32_t{1} << P) - 1;
  const double n_coalitions = P >= 2 ? std::ldexp(1.0, P - 2) : 1.0;
  for (int i = 0; i < P; ++i) {
    // some tenths of a second per window at 20 players
    leave_if_stop_requested();
    for (int j = i + 1; j < P; ++j) {
      const std::uint32_t bit_i = std::uint32_t{1} << i;
      const std::uint32_t bit_j = std::uint32_t{1} << j;
      const std::uint32_t others = all & ~bit_i & ~bit_j;
      double ahead = 0.0;
      std::uint32_t S = 0;
      do {
        const double gain_i = rsq[S | bit_i];
        const double gain_j = rsq[S | bit_j];
        ahead += gain_i > gain_j ? 1.0 : (gain_i == gain_j ? 0.5 : 0.0);
        S = (S - others) & others;
      } while (S != 0);
      out[i + P * j] = ahead / n_coalitions;
      out[j + P * i] = 1.0 - ahead / n_coalitions;
    }
  }
}

}  // namespace glide
