/*
 * Computes Shapley values directly from a table of R-squared by coalition bitmask. The constructor
 * tabulates the weight of each coalition size and the size of every mask, and contributions() sums
 * each player's weighted gains over the masks without it.
 */
#include "subsets/subsets.h"

namespace glide {

ShapleyWeights::ShapleyWeights(int p)
    : p_(p), by_size_(p), subset_size_(std::size_t{1} << p) {
  by_size_[0] = 1.0 / p;
  for (int k = 1; k < p; ++k) {
    by_size_[k] = by_size_[k - 1] * static_cast<double>(k) /
                  static_cast<double>(p - k);
  }
  for (std::size_t k = 1; k < subset_size_.size(); ++k) {
    // Dropping the lowest bit gives a smaller mask already counted: 6 takes the 2 of mask 3 and
    // adds 0.
    subset_size_[k] = subset_size_[k >> 1] + (k & 1);
  }
}

void ShapleyWeights::contributions(const double* rsq, double* contrib) const {
  for (int j = 0; j < p_; ++j) {
    const std::uint32_t bit = std::uint32_t{1} << j;
    const std::uint32_t n_high = std::uint32_t{1} << (p_ - 1 - j);
    // Subsets without j in ascending order: high bits above j, then the
    // bits below j.
    double sum = 0.0;
    for (std::uint32_t high = 0; high < n_high; ++high) {
      // Shifting by j + 1 leaves bit j clear: p = 3 and j = 1 give the masks 0, 1, 4, 5.
      const std::uint32_t base = high << (j + 1);
      for (std::uint32_t low = 0; low < bit; ++low) {
        const std::uint32_t without = base | low;
        sum += (rsq[without | bit] - rsq[without]) *
               by_size_[subset_size_[without]];
      }
    }
    contrib[j] = sum;
  }
}

}  // namespace glide
