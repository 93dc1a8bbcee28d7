/*
 * Fills a table with the R-squared of every regressor subset and turns such a table into one
 * Shapley contribution per regressor. compute() loads the full system as level 0, then expand()
 * walks the subsets depth first, writing each result at the index given by its bit mask. Levels
 * have their own buffers, which siblings reuse, so one object serves one compute() at a time.
 * contributions() relies on the same bit order and reads one response's block of 2^p values.
 */
#include "shapley/subset_rsq.h"

#include <algorithm>

namespace glide {

SubsetRSquared::SubsetRSquared(int p, int max_responses)
    : p_(p), g_(0), n_subsets_(std::uint32_t{1} << p), rsq_(nullptr),
      inv_syy_(nullptr), regressors_(p + 1), responses_(p + 1),
      explained_(p + 1), inv_pivots_(p + 1), inv_syy_store_(max_responses),
      pivot_row_(p > 0 ? p : 1) {
  // A node at a given level has at most p - level regressors left, so deeper levels need smaller
  // blocks.
  for (int level = 0; level <= p; ++level) {
    const std::size_t m = p - level;
    regressors_[level].resize(std::max<std::size_t>(m * m, 1));
    responses_[level].resize(std::max<std::size_t>(m * max_responses, 1));
    explained_[level].resize(std::max(max_responses, 1));
    inv_pivots_[level].resize(std::max<std::size_t>(m, 1));
  }
}

void SubsetRSquared::compute(const double* A, const double* Y,
                             const double* syy, int g, double* rsq) {
  g_ = g;
  rsq_ = rsq;
  // Each syy must be nonzero, and g may not exceed the max_responses the buffers were sized for.
  for (int z = 0; z < g; ++z) {
    inv_syy_store_[z] = 1.0 / syy[z];
    rsq[static_cast<std::size_t>(z) * n_subsets_] = 0.0;
    explained_[0][z] = 0.0;
  }
  inv_syy_ = inv_syy_store_.data();
  std::copy(A, A + static_cast<std::size_t>(p_) * p_, regressors_[0].begin());
  std::copy(Y, Y + static_cast<std::size_t>(p_) * g, responses_[0].begin());
  expand(0, 0, p_, 0);
}

// Node at `level` (its subset has `level` regressors, given by `mask`); its
// matrices hold the m regressors first_col .. p - 1 with the subset
// partialled out.
void SubsetRSquared::expand(int level, int first_col, int m,
                            std::uint32_t mask) {
  const double* M = regressors_[level].data();
  const double* Y = responses_[level].data();
  const double* E = explained_[level].data();
  double* Mc = regressors_[level + 1].data();
  double* Yc = responses_[level + 1].data();
  double* Ec = explained_[level + 1].data();
  double* row = pivot_row_.data();
  // The pivots' reciprocals first: independent divisions overlap, where one
  // per child would each wait for the last.
  double* inv_pivot = inv_pivots_[level].data();
  // Pivots are not tested, so every subset of the system must be solvable before compute() is
  // called.
  for (int k = 0; k < m; ++k) inv_pivot[k] = 1.0 / M[k + k * m];

  for (int k = 0; k < m; ++k) {
    const std::uint32_t child = mask | (std::uint32_t{1} << (first_col + k));
    for (int z = 0; z < g_; ++z) {
      const double c = Y[k + z * m];
      // With c = 6, a pivot of 4 and syy = 36, the gain is 36 / 4 = 9, which adds 0.25 to
      // R-squared.
      Ec[z] = E[z] + c * c * inv_pivot[k];
      rsq_[z * n_subsets_ + child] = Ec[z] * inv_syy_[z];
    }
    const int mc = m - 1 - k;
    if (mc == 0) continue;
    if (mc == 1) {
      // The child's one child, the last regressor, without a level of its own.
      const int last = m - 1;
      const double r = M[k + last * m];
      const double pivot = M[last + last * m] - r * r * inv_pivot[k];
      const double inv_last = 1.0 / pivot;
      const std::uint32_t grandchild =
          child | (std::uint32_t{1} << (first_col + last));
      for (int z = 0; z < g_; ++z) {
        const double c = Y[last + z * m] - r * Y[k + z * m] * inv_pivot[k];
        rsq_[z * n_subsets_ + grandchild] =
            (Ec[z] + c * c * inv_last) * inv_syy_[z];
      }
      continue;
    }

    // Eliminate regressor k from the regressors after it and the responses.
    for (int i = 0; i < mc; ++i) row[i] = M[k + (k + 1 + i) * m];
    // Only the upper triangle is updated, because pivots and pivot rows are read from there alone.
    for (int j = 0; j < mc; ++j) {
      const double r_j = row[j] * inv_pivot[k];
      const double* M_col = M + (k + 1 + j) * m + (k + 1);
      double* Mc_col = Mc + j * mc;
      for (int i = 0; i <= j; ++i) Mc_col[i] = M_col[i] - row[i] * r_j;
    }
    for (int z = 0; z < g_; ++z) {
      const double r_z = Y[k + z * m] * inv_pivot[k];
      const double* Y_col = Y + z * m + (k + 1);
      double* Yc_col = Yc + z * mc;
      for (int i = 0; i < mc; ++i) Yc_col[i] = Y_col[i] - row[i] * r_z;
    }
    // The recursion overwrites pivot_row_ and all deeper levels, but not this level's blocks or
    // inv_pivot, which the next k still reads.
    expand(level + 1, first_col + k + 1, mc, child);
  }
}

ShapleyWeights::ShapleyWeights(int p)
    : p_(p), by_size_(p), subset_size_(std::size_t{1} << p) {
  by_size_[0] = 1.0 / p;
  // For p = 3 the weights become 1/3, 1/3 * 1/2 = 1/6 and 1/6 * 2/1 = 1/3.
  for (int k = 1; k < p; ++k) {
    by_size_[k] = by_size_[k - 1] * static_cast<double>(k) /
                  static_cast<double>(p - k);
  }
  // Halving k drops its lowest bit, and the smaller index is already filled: size[6] = size[3] + 0
  // = 2.
  for (std::size_t k = 1; k < subset_size_.size(); ++k) {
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
    // For p = 3 and j = 1, bases 0 and 4 with low bits 0 and 1 visit subsets 0, 1, 4 and 5.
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

}  // namespace glide
