/*
 * Takes one block of columns out of a set of cross-products by Cholesky factor, and sizes the
 * buffers in which the walk over coalitions repeats that step. Each step reads one level's
 * matrices and writes smaller ones to the next level, so a parent's stay intact for its later
 * children. The work buffer is shared between levels, as nothing in it outlives a step.
 */
#include "subsets/block_tree.h"

#include "subsets/cholesky.h"

namespace glide {

bool eliminate_block(const double* M, const double* Y, int m, int g,
                     int first, int b, double* explained, double* M_rest,
                     double* Y_rest, double* work) {
  // Columns before `first` are neither read nor carried on: the walk has passed over their
  // players.
  const int rest = m - first - b;
  double* L = work;                // b x b, lower triangle
  double* W = L + b * b;           // b x rest: L^-1 times the block's rows
  double* c = W + b * rest;        // b x g: L^-1 times the responses
  auto at = [m](int i, int j) { return i + j * m; };

  // Only the upper triangle of M is read, and only that of M_rest written.
  if (!cholesky_factor(M + at(first, first), m, b, L)) return false;
  for (int r = 0; r < rest; ++r) {
    forward_solve(L, b, M + at(first, first + b + r), W + r * b);
  }
  for (int z = 0; z < g; ++z) {
    double* cz = c + z * b;
    forward_solve(L, b, Y + first + z * m, cz);
    double gain = 0.0;
    // The squared length of L^-1 y is y' A^-1 y for block A: with A = 4 and y = 6, L = 2, cz = 3
    // and the gain is 9.
    for (int k = 0; k < b; ++k) gain += cz[k] * cz[k];
    explained[z] += gain;
  }
  for (int j = 0; j < rest; ++j) {
    const double* Wj = W + j * b;
    for (int i = 0; i <= j; ++i) {
      const double* Wi = W + i * b;
      double v = M[at(first + b + i, first + b + j)];
      for (int k = 0; k < b; ++k) v -= Wi[k] * Wj[k];
      M_rest[i + j * rest] = v;
    }
  }
  for (int z = 0; z < g; ++z) {
    const double* cz = c + z * b;
    for (int i = 0; i < rest; ++i) {
      const double* Wi = W + i * b;
      double v = Y[first + b + i + z * m];
      for (int k = 0; k < b; ++k) v -= Wi[k] * cz[k];
      Y_rest[i + z * rest] = v;
    }
  }
  return true;
}

BlockSubsetTree::BlockSubsetTree(const std::vector<int>& block_sizes,
                                 int max_responses)
    : size_(block_sizes), offset_(block_sizes.size() + 1, 0), g_(0),
      syy_(nullptr), child_sums_(block_sizes.size() + 1),
      sums_(static_cast<int>(block_sizes.size()) + 1,
            static_cast<int>(block_sizes.size()), max_responses) {
  const int n_players = static_cast<int>(size_.size());
  for (int k = 0; k < n_players; ++k) offset_[k + 1] = offset_[k] + size_[k];
  const std::size_t p = static_cast<std::size_t>(offset_.back());
  const std::size_t g = static_cast<std::size_t>(std::max(max_responses, 1));
  regressors_.resize(n_players + 1);
  responses_.resize(n_players + 1);
  explained_.resize(n_players + 1);
  for (int level = 0; level <= n_players; ++level) {
    // a node at this level holds at most the columns of its last players
    const std::size_t m = p - offset_[level];
    // Sizes 2, 1 and 3 give offsets 0, 2, 3, 6, so level 1 needs at most 4 x 4; the last level has
    // no columns and keeps one element.
    regressors_[level].resize(std::max<std::size_t>(m * m, 1));
    responses_[level].resize(std::max<std::size_t>(m * g, 1));
    explained_[level].resize(g);
    child_sums_[level].resize(g);
  }
  int largest = 1;
  for (int size : size_) largest = std::max(largest, size);
  // A step uses b * (b + rest + g) doubles, and b + rest is at most p.
  work_.resize(static_cast<std::size_t>(largest) * (p + g) + 1);
}

}  // namespace glide
