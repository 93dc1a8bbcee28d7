/*
 * Computes each player's Owen value from a table of R-squared indexed by coalition bitmask, with
 * the players grouped into unions. The constructor turns the union labels into one member mask per
 * union and tabulates the size weights between and within unions. For each player, values() pairs
 * every set of other unions, each taken whole, with every subset of the player's own union and
 * sums the weighted gains from adding the player.
 */
#include "subsets/value_rules.h"

#include <algorithm>

namespace glide {

namespace {

// k! (n - 1 - k)! / n! for k = 0 .. n - 1.
std::vector<double> size_weights(int n) {
  std::vector<double> w(std::max(n, 1));
  w[0] = 1.0 / n;
  for (int k = 1; k < n; ++k) {
    // The ratio of neighbouring weights is k / (n - k), so n = 3 gives 1/3, 1/6, 1/3.
    w[k] = w[k - 1] * static_cast<double>(k) / static_cast<double>(n - k);
  }
  return w;
}

int bit_count(std::uint32_t mask) {
  int count = 0;
  for (; mask != 0; mask &= mask - 1) ++count;
  return count;
}

}  // namespace

OwenWeights::OwenWeights(const std::vector<int>& union_of)
    : union_of_(union_of) {
  int n_unions = 0;
  for (int u : union_of_) n_unions = std::max(n_unions, u + 1);
  members_.assign(n_unions, 0);
  for (std::size_t j = 0; j < union_of_.size(); ++j) {
    members_[union_of_[j]] |= std::uint32_t{1} << j;
  }
  between_ = size_weights(n_unions);
  for (std::uint32_t members : members_) {
    within_.push_back(size_weights(bit_count(members)));
  }
}

void OwenWeights::values(const double* rsq, double* value) const {
  const int n_unions = static_cast<int>(members_.size());
  const std::uint32_t all_unions = (std::uint32_t{1} << n_unions) - 1;
  for (int i = 0; i < p(); ++i) {
    const int u = union_of_[i];
    const std::uint32_t bit = std::uint32_t{1} << i;
    const std::uint32_t others_in_u = members_[u] & ~bit;
    const std::uint32_t other_unions = all_unions & ~(std::uint32_t{1} << u);
    double sum = 0.0;
    // R runs over the subsets of the other unions, T over the subsets of
    // the other members of u (both as submasks, the empty one included).
    std::uint32_t R = 0;
    do {
      std::uint32_t columns_of_R = 0;
      for (int v = 0; v < n_unions; ++v) {
        if (R & (std::uint32_t{1} << v)) columns_of_R |= members_[v];
      }
      const double w_between = between_[bit_count(R)];
      std::uint32_t T = 0;
      do {
        const std::uint32_t without = columns_of_R | T;
        sum += w_between * within_[u][bit_count(T)] *
               (rsq[without | bit] - rsq[without]);
        // Steps to the next submask and wraps to 0 after the last: others_in_u = 5 gives T = 0, 1,
        // 4, 5, then 0, which ends the loop.
        T = (T - others_in_u) & others_in_u;
      } while (T != 0);
      R = (R - other_unions) & other_unions;
    } while (R != 0);
    value[i] = sum;
  }
}

}  // namespace glide
