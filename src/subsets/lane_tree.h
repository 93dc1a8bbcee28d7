#ifndef TIDEWISE_SUBSETS_LANE_TREE_H
#define TIDEWISE_SUBSETS_LANE_TREE_H

// Four windows walking the tree of coalitions together, one per lane of the
// processor's 256-bit registers. Every window of a call visits the same
// coalitions in the same order; only its numbers differ. So each lane
// repeats, operation for operation and in the same order, what the scalar
// walk (SubsetTree with one response) does for its window, and the results
// are those of the scalar walk, bit for bit: additions, multiplications and
// divisions round each lane as a scalar instruction rounds, and the kernels
// are compiled for AVX2 without FMA, so that no product and sum can be
// fused into one rounding (the scalar build of x86-64 has no FMA either).
//
// The kernels exist on x86-64 built by GCC or clang only, chosen at run
// time when the processor has AVX2 (simd_lanes_wanted()); everywhere else
// the scalar walk runs alone.

#include "subsets/value_rules.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#if (defined(__x86_64__) || defined(_M_X64)) && \
    (defined(__GNUC__) || defined(__clang__))
#define TIDEWISE_HAVE_LANES 1
#else
#define TIDEWISE_HAVE_LANES 0
#endif

namespace glide {

constexpr int k_lanes = 4;

// Whether the exact walks of a call take windows four at a time: the
// processor reports AVX2 and the environment variable TIDEWISE_SIMD is not
// "scalar". Read once per call, on the R thread.
bool simd_lanes_wanted();

// A window of a lane: its players' cross-products A (P x P, column-major,
// upper triangle read), its cross-products with the one response Y (P), the
// response's sum of squares and what the controls explain before any player
// (0 without controls), as SubsetTree::walk() takes them for g = 1.
struct LaneWindow {
  const double* A;
  const double* Y;
  double syy;
  double root_explained;
};

// Where a walk of lanes tabulates its coalitions: nowhere, in one table per
// window, or in one table of the four windows' values side by side (value l
// of coalition k at 4 k + l), which the dominance statistics read four
// windows at a time.
enum class LaneTable { none, apart, interleaved };

// The tree of P players walked for up to four windows at once. Lane l hands
// its coalitions to response l of `fold` (a ShapleyFold kept for 4
// responses) when the rule folds, and to tables[l] or `interleaved` when
// it tabulates: what the scalar walk of window l with that rule gives, to
// the bit. Lanes past n_windows repeat the first window and are thrown
// away.
class LaneTree {
 public:
  explicit LaneTree(int n_players);

  int n_players() const { return p_; }
  void walk(const LaneWindow* windows, int n_windows, ShapleyFold* fold,
            SubsetTable* tables, double* interleaved);

 private:
  template <bool Fold, LaneTable Table>
  void walk_lanes(const LaneWindow* windows, int n_windows, ShapleyFold* fold,
                  SubsetTable* tables, double* interleaved);

  int p_;
  // One block of storage, used from its first 32-byte boundary: per level
  // the node's matrix, its response column, its pivots' reciprocals and its
  // players' tails, each element four lanes wide; then the pivot row
  // (level_offset_[P + 1]).
  std::vector<double> store_;
  std::vector<std::size_t> level_offset_;
  std::vector<double> weights_;
  std::vector<double> player_sums_;
};

}  // namespace glide

#endif  // TIDEWISE_SUBSETS_LANE_TREE_H
