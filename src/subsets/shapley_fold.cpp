/*
 * Turns weighted sums of R-squared over the coalitions holding each player into Shapley values,
 * without a separate sum over those that lack the player. finish() needs player_sums() and the
 * full_ and empty_ entries of the same response first.
 */
#include "subsets/value_rules.h"

#include <algorithm>

namespace glide {

ShapleyFold::ShapleyFold(int n_players, int max_responses)
    : n_players_(n_players),
      all_players_(n_players >= 32 ? ~std::uint32_t{0}
                                   : (std::uint32_t{1} << n_players) - 1),
      weight_(n_players + 1),
      empty_(std::max(max_responses, 1)), full_(empty_.size()),
      sums_(empty_.size() * n_players) {
  // w_k = k! (P - 1 - k)! / P!, built up by its ratio in extended precision
  std::vector<long double> w(n_players + 1, 0.0L);
  w[0] = 1.0L / n_players;
  for (int k = 1; k < n_players; ++k) {
    w[k] = w[k - 1] * static_cast<long double>(k) /
           static_cast<long double>(n_players - k);
  }
  weight_[0] = 0.0;
  for (int k = 1; k <= n_players; ++k) {
    weight_[k] = static_cast<double>(w[k - 1] + w[k]);
  }
}

void ShapleyFold::player_sums(int z, const double* sums) {
  std::copy(sums, sums + n_players_,
            sums_.begin() + static_cast<std::size_t>(z) * n_players_);
}

void ShapleyFold::finish(int z, double* values) const {
  const double* sums = sums_.data() + static_cast<std::size_t>(z) * n_players_;
  long double all = 0.0L;
  for (int j = 0; j < n_players_; ++j) all += sums[j];
  // With sums weighted by weight_, a proper coalition of size s counts s (w_(s-1) + w_s) = P w_s
  // over all players, the full one once and the empty one not at all. This is therefore the
  // w-weighted sum over every coalition: (v1 + v2 + v_empty) / 2 for P = 2.
  const long double total =
      (all - full_[z] + empty_[z]) / static_cast<long double>(n_players_);
  for (int j = 0; j < n_players_; ++j) {
    values[j] = static_cast<double>(sums[j] - total);
  }
}

}  // namespace glide
