#ifndef TIDEWISE_SUBSETS_LANE_BLOCK_TREE_H
#define TIDEWISE_SUBSETS_LANE_BLOCK_TREE_H

// Four windows walking the coalitions of players made of several columns
// together, one per lane: BlockSubsetTree's walk with one response, every
// double four lanes wide, operation for operation and in the same order
// (the block's Cholesky factor, its forward solves and the Schur
// complement), so that each lane's results are those of the scalar walk of
// its window, bit for bit, as in LaneTree.

#include "subsets/lane_tree.h"
#include "subsets/value_rules.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace glide {

class LaneBlockTree {
 public:
  explicit LaneBlockTree(const std::vector<int>& block_sizes);

  int n_players() const { return static_cast<int>(size_.size()); }
  int n_columns() const { return offset_.back(); }

  // As LaneTree::walk(), each window's A and Y over the players' columns.
  // Returns the lanes (bit l for window l) where a block was not positive
  // definite: the scalar walk of such a window fails at the same block
  // (the same operations on the same numbers), so the window is NA, and
  // whatever its lane handed the fold or the tables is to be dropped.
  unsigned walk(const LaneWindow* windows, int n_windows, ShapleyFold* fold,
                SubsetTable* tables, double* interleaved);

 private:
  template <bool Fold, LaneTable Table>
  unsigned walk_lanes(const LaneWindow* windows, int n_windows,
                      ShapleyFold* fold, SubsetTable* tables,
                      double* interleaved);

  std::vector<int> size_;
  std::vector<int> offset_;  // of each player's first column; offset_[P] = p
  // One block of storage, used from its first 32-byte boundary: per level
  // the node's matrix and response column and the players' tails, then the
  // elimination's work (factor, solved rows, solved response), each element
  // four lanes wide.
  std::vector<double> store_;
  std::vector<std::size_t> level_offset_;
  std::size_t work_offset_ = 0;
  std::vector<double> weights_;
  std::vector<double> player_sums_;
};

}  // namespace glide

#endif  // TIDEWISE_SUBSETS_LANE_BLOCK_TREE_H
