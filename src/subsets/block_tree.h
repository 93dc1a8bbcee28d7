#ifndef TIDEWISE_SUBSETS_BLOCK_TREE_H
#define TIDEWISE_SUBSETS_BLOCK_TREE_H

// The walk over every coalition of players made of several columns, and the
// block elimination it (and the partialling of controls) is made of.

#include "subsets/subset_tree.h"
#include "subsets/value_rules.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace glide {

// One step of block elimination on a symmetric m x m matrix M (column-major,
// upper triangle read) and m x g right-hand sides Y: the b columns from `first`
// are eliminated through their Cholesky factor. Adds to explained[z] the sum of
// squares those columns explain of response z, and writes the Schur
// complement of the columns after them (m - first - b of them; its upper
// triangle) to M_rest and the partialled responses to Y_rest. `work` holds at
// least b * m + b * g doubles. Returns false, leaving the outputs undefined,
// when the block is not numerically positive definite.
bool eliminate_block(const double* M, const double* Y, int m, int g, int first,
                     int b, double* explained, double* M_rest, double* Y_rest,
                     double* work);

// The coalitions of players made of several columns each. The columns of
// a player are contiguous, the players in order; adding a player
// eliminates its columns as one block (eliminate_block), so every coalition
// costs one block step from its parent and the work grows with 2^P for P
// players, whatever their sizes. Coalitions are player masks.
class BlockSubsetTree {
 public:
  BlockSubsetTree(const std::vector<int>& block_sizes, int max_responses);

  // A: the columns' cross-products (column-major, upper triangle read), Y:
  // columns x g
  // response cross-products, syy: the responses' sums of squares,
  // root_explained: the explained sums of squares before any player.
  // Returns false when some coalition's block is not positive definite.
  template <typename Rule>
  bool walk(const double* A, const double* Y, const double* syy,
            const double* root_explained, int g, Rule& rule);

 private:
  template <typename Rule>
  bool expand(int level, int first_player, std::uint32_t mask, Rule& rule);

  std::vector<int> size_;
  std::vector<int> offset_;  // of each player's first column; offset_[P] = p
  int g_;
  const double* syy_;
  std::vector<std::vector<double>> regressors_;
  std::vector<std::vector<double>> responses_;
  std::vector<std::vector<double>> explained_;
  std::vector<double> work_;
  std::vector<std::vector<double>> child_sums_;
  SubtreeSums sums_;
};

template <typename Rule>
bool BlockSubsetTree::walk(const double* A, const double* Y, const double* syy,
                           const double* root_explained, int g, Rule& rule) {
  g_ = g;
  syy_ = syy;
  const std::size_t p = static_cast<std::size_t>(offset_.back());
  std::copy(A, A + p * p, regressors_[0].begin());
  std::copy(Y, Y + p * g, responses_[0].begin());
  for (int z = 0; z < g; ++z) {
    explained_[0][z] = root_explained[z];
    visit_empty(rule, z, root_explained[z] / syy[z]);
  }
  if (!expand(0, 0, 0, rule)) return false;
  if (folds<Rule>) {
    for (int z = 0; z < g; ++z) hand_player_sums(rule, z, sums_.tail(0, z));
  }
  return true;
}

// Node at `level`: its matrices hold the columns of players first_player ..
// P - 1 with the coalition `mask` partialled out. For a folding rule,
// leaves each response's sum of the weighted values below the node in
// sums_.below(level).
template <typename Rule>
bool BlockSubsetTree::expand(int level, int first_player, std::uint32_t mask,
                             Rule& rule) {
  const int n_players = static_cast<int>(size_.size());
  const int m = offset_[n_players] - offset_[first_player];
  double* subtree = child_sums_[level].data();
  if (folds<Rule>) sums_.open(level, g_, first_player);
  for (int k = first_player; k < n_players; ++k) {
    const int first = offset_[k] - offset_[first_player];
    double* E = explained_[level + 1].data();
    std::copy(explained_[level].begin(), explained_[level].begin() + g_, E);
    if (!eliminate_block(regressors_[level].data(), responses_[level].data(), m,
                         g_, first, size_[k], E, regressors_[level + 1].data(),
                         responses_[level + 1].data(), work_.data())) {
      return false;
    }
    const std::uint32_t child = mask | (std::uint32_t{1} << k);
    for (int z = 0; z < g_; ++z) {
      subtree[z] = visit(rule, child, level + 1, z, E[z] / syy_[z]);
    }
    if (k + 1 < n_players) {
      if (n_players - k - 1 >= k_stop_look_players) leave_if_stop_requested();
      if (!expand(level + 1, k + 1, child, rule)) return false;
      if (folds<Rule>) {
        sums_.close_child(level, g_, k + 1);
        const double* child_below = sums_.below(level + 1);
        for (int z = 0; z < g_; ++z) subtree[z] += child_below[z];
      }
    }
    if (folds<Rule>) {
      for (int z = 0; z < g_; ++z) {
        sums_.tail(level, z)[k] += subtree[z];
        sums_.below(level)[z] += subtree[z];
      }
    }
  }
  return true;
}

}  // namespace glide

#endif  // TIDEWISE_SUBSETS_BLOCK_TREE_H
