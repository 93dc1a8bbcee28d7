// The Shapley value read from a window's table of every coalition, the way
// the tests check the value the trees fold as they walk. Compiled into the
// test harness only, which includes it once.
#ifndef TIDEWISE_HARNESS_SHAPLEY_WEIGHTS_H
#define TIDEWISE_HARNESS_SHAPLEY_WEIGHTS_H

#include "subsets/value_rules.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

// Weights k! (p - 1 - k)! / p! by coalition size k, and the size of every
// coalition.
class ShapleyWeights : public glide::TableRule {
 public:
  explicit ShapleyWeights(int p)
      : p_(p), by_size_(p), subset_size_(std::size_t{1} << p) {
    by_size_[0] = 1.0 / p;
    for (int k = 1; k < p; ++k) {
      by_size_[k] =
          by_size_[k - 1] * static_cast<double>(k) / static_cast<double>(p - k);
    }
    for (std::size_t k = 1; k < subset_size_.size(); ++k) {
      subset_size_[k] = subset_size_[k >> 1] + (k & 1);
    }
  }

  // The contributions of the p players in one window from its table of 2^p
  // coalition R-squared values: for player j, the weighted gains of adding j
  // to every coalition that lacks it, coalitions in ascending order.
  void values(const double* rsq, double* contrib) const override {
    for (int j = 0; j < p_; ++j) {
      const std::uint32_t bit = std::uint32_t{1} << j;
      const std::uint32_t n_high = std::uint32_t{1} << (p_ - 1 - j);
      // Subsets without j in ascending order: high bits above j, then the
      // bits below j.
      double sum = 0.0;
      for (std::uint32_t high = 0; high < n_high; ++high) {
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

 private:
  int p_;
  std::vector<double> by_size_;
  std::vector<std::uint8_t> subset_size_;
};

}  // namespace reference

#endif  // TIDEWISE_HARNESS_SHAPLEY_WEIGHTS_H
