/*
 * Allocates the buffers of the coalition walk once, one set per tree level, so that the walk
 * itself only overwrites them. A node at a given level has at most p - level players still to
 * come, which bounds its matrices.
 */
#include "subsets/subset_tree.h"

#include <algorithm>

namespace glide {

SubsetTree::SubsetTree(int p, int max_responses)
    : p_(p), g_(0), inv_syy_(nullptr), regressors_(p + 1), responses_(p + 1),
      explained_(p + 1), inv_pivots_(p + 1), inv_syy_store_(max_responses),
      pivot_row_(p > 0 ? p : 1), child_sums_(p + 1),
      sums_(p + 1, p, max_responses) {
  for (int level = 0; level <= p; ++level) {
    const std::size_t m = p - level;
    regressors_[level].resize(std::max<std::size_t>(m * m, 1));
    responses_[level].resize(std::max<std::size_t>(m * max_responses, 1));
    explained_[level].resize(std::max(max_responses, 1));
    inv_pivots_[level].resize(std::max<std::size_t>(m, 1));
    child_sums_[level].resize(std::max(max_responses, 1));
  }
}

SubtreeSums::SubtreeSums(int levels, int n_players, int max_responses)
    : n_players_(n_players), tails_(levels), below_(levels) {
  const std::size_t g = static_cast<std::size_t>(std::max(max_responses, 1));
  for (int level = 0; level < levels; ++level) {
    // Each level keeps a slot for every player, as tails are indexed by player number and not by
    // position in the node.
    tails_[level].resize(g * std::max(n_players, 1));
    below_[level].resize(g);
  }
}

}  // namespace glide
