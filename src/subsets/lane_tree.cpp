/*
 * Evaluates the coalitions of single-column players for up to four regression windows at once, one
 * window per 256-bit lane. A walk copies the windows' root matrices side by side into one
 * preallocated store, then descends depth first: a node adds a player by one elimination step,
 * hands the resulting R-squared values to the visit, and passes the reduced matrix to the next
 * level's slot. When folding, weighted values flow back up through per-level tails and reach the
 * fold after the descent. Storage is reused between calls, so one tree serves one walk at a time.
 */
#include "subsets/lane_tree.h"

#include "run/stop.h"
#include "subsets/lane_kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace glide {

// Only the exact, case-sensitive value "scalar" turns the lanes off; with another value or none,
// the processor's AVX2 support decides.
bool simd_lanes_wanted() {
#if TIDEWISE_HAVE_LANES
  const char* setting = std::getenv("TIDEWISE_SIMD");
  if (setting != nullptr && std::strcmp(setting, "scalar") == 0) return false;
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

// For P = 3 the levels take 18, 11, 6 and 3 elements, so they start at 0, 18, 29 and 35, the pivot
// row at 38, and the store holds 41 * 4 + 4 = 168 doubles.
LaneTree::LaneTree(int n_players)
    : p_(n_players), level_offset_(n_players + 2) {
  // in units of four doubles: per level its matrix, response column,
  // reciprocals and tails
  std::size_t offset = 0;
  for (int level = 0; level <= p_; ++level) {
    const std::size_t m = p_ - level;
    level_offset_[level] = offset;
    // A tail has room for P players, not m, because it is indexed by the player's own number
    // whatever the level.
    offset += m * m + m + m + std::max(p_, 1);
  }
  level_offset_[p_ + 1] = offset;
  offset += std::max(p_, 1);
  // room to start at a 32-byte boundary wherever the vector's block lies
  store_.resize(offset * k_lanes + k_lanes);
}

#if TIDEWISE_HAVE_LANES

namespace {

using lane_kernels::lanes;

// One walk of four windows: the scalar expand_one() of SubsetTree with every
// double four lanes wide. Keep the two in step: any change to the order of
// operations there belongs here too, or the lanes stop matching.
template <bool Fold, LaneTable Table>
struct LaneWalk {
  int p;
  lanes* store;
  const std::size_t* level_offset;
  lane_kernels::LaneVisit<Fold, Table> visit;
  // R-squared is formed by multiplying with this reciprocal; dividing by syy instead could round
  // differently.
  alignas(32) double inv_syy[k_lanes];

  TIDEWISE_AVX2 lanes* matrix(int level) const {
    return store + level_offset[level];
  }
  TIDEWISE_AVX2 lanes* response(int level) const {
    const std::size_t m = p - level;
    return matrix(level) + m * m;
  }
  TIDEWISE_AVX2 lanes* reciprocals(int level) const {
    const std::size_t m = p - level;
    return matrix(level) + m * m + m;
  }
  TIDEWISE_AVX2 lanes* tail(int level) const {
    const std::size_t m = p - level;
    // The 2 * m skips the response column and the reciprocals. walk_lanes() works out the same
    // place for level 0 by hand, so the two must change together.
    return matrix(level) + m * m + 2 * m;
  }
  // One row serves every level, which works because a node has finished with it before it
  // recurses.
  TIDEWISE_AVX2 lanes* pivot_row() const { return store + level_offset[p + 1]; }

  // The entry from scalar code clears the registers' upper halves on the
  // way out: scalar SSE code after dirty upper halves runs several times
  // slower (the dominance statistics that read the tables, say).
  TIDEWISE_AVX2 void run(const double* root_explained) {
    expand(0, 0, p, 0, _mm256_load_pd(root_explained));
    _mm256_zeroupper();
  }

  // Visits the coalitions that extend `mask` by players from first_col on. M and Y are what
  // remains after eliminating the players in `mask`, packed with leading dimension m. When
  // folding, returns the sum of the weighted values visited and leaves in tail(level) the part of
  // that sum belonging to each player from first_col on.
  TIDEWISE_AVX2 lanes expand(int level, int first_col, int m,
                             std::uint32_t mask, lanes explained) {
    const lanes* M = matrix(level);
    const lanes* Y = response(level);
    lanes* Mc = matrix(level + 1);
    lanes* Yc = response(level + 1);
    lanes* row = pivot_row();
    lanes* inv_pivot = reciprocals(level);
    const lanes one = _mm256_set1_pd(1.0);
    const lanes inv_y = _mm256_load_pd(inv_syy);
    // The diagonal of a packed m x m matrix: for m = 3, elements 0, 4 and 8. The reciprocals sit
    // in this level's slot, so they survive the recursion for the later k.
    for (int k = 0; k < m; ++k) inv_pivot[k] = one / M[k * (m + 1)];
    const int s1 = level + 1;
    const int s2 = level + 2;
    const int s3 = level + 3;
    lanes* sums = tail(level);
    if (Fold) {
      // Sibling nodes share this tail, so an earlier one's sums must be cleared first.
      for (int j = first_col; j < p; ++j) sums[j] = _mm256_setzero_pd();
    }
    lanes below = _mm256_setzero_pd();

    for (int k = 0; k < m; ++k) {
      // With mask 0b0001, first_col 1 and k = 2 the new player is bit 3, giving 0b1001. Only later
      // players are added below it, so a coalition is reached once, in increasing player order.
      const std::uint32_t child = mask | (std::uint32_t{1} << (first_col + k));
      const lanes c = Y[k];
      const lanes child_explained = explained + c * c * inv_pivot[k];
      lanes subtree = visit(child, s1, child_explained * inv_y);
      const int mc = m - 1 - k;
      // With one player left, its pivot and response are reduced in registers and no child matrix
      // is written. With none left, the child is a leaf and no branch runs.
      if (mc == 1) {
        const int last = m - 1;
        const lanes r = M[k + last * m];
        const lanes pivot = M[last + last * m] - r * r * inv_pivot[k];
        const lanes inv_last = one / pivot;
        const std::uint32_t grandchild =
            child | (std::uint32_t{1} << (first_col + last));
        const lanes c_last = Y[last] - r * Y[k] * inv_pivot[k];
        const lanes v =
            visit(grandchild, s2,
                  (child_explained + c_last * c_last * inv_last) * inv_y);
        if (Fold) {
          sums[first_col + last] += v;
          subtree += v;
        }
      } else if (mc == 2) {
        // TwoLeft, lane by lane
        const int a = k + 1;
        const int b = k + 2;
        const lanes row_a = M[k + a * m];
        const lanes row_b = M[k + b * m];
        const lanes r_a = row_a * inv_pivot[k];
        const lanes r_b = row_b * inv_pivot[k];
        const lanes m_aa = M[a + a * m] - row_a * r_a;
        const lanes m_ab = M[a + b * m] - row_a * r_b;
        const lanes m_bb = M[b + b * m] - row_b * r_b;
        const lanes inv_aa = one / m_aa;
        const lanes inv_bb = one / m_bb;
        // The pivot of b once a is eliminated too, for the coalition with both; inv_bb is its
        // pivot without a.
        const lanes inv_two = one / (m_bb - m_ab * m_ab * inv_aa);
        const std::uint32_t with_a =
            child | (std::uint32_t{1} << (first_col + a));
        const std::uint32_t with_b =
            child | (std::uint32_t{1} << (first_col + b));

        const lanes r_y = Y[k] * inv_pivot[k];
        const lanes y_a = Y[k + 1] - row_a * r_y;
        const lanes y_b = Y[k + 2] - row_b * r_y;
        const lanes explained_a = child_explained + y_a * y_a * inv_aa;
        const lanes v_a = visit(with_a, s2, explained_a * inv_y);
        const lanes c_last = y_b - m_ab * y_a * inv_aa;
        const lanes v_ab =
            visit(with_a | with_b, s3,
                  (explained_a + c_last * c_last * inv_two) * inv_y);
        const lanes v_b =
            visit(with_b, s2, (child_explained + y_b * y_b * inv_bb) * inv_y);
        if (Fold) {
          // The grouping of these sums is the one the general recursion would produce;
          // floating-point addition is not associative, so regrouping could change the last bits.
          sums[first_col + k + 1] += v_a + v_ab;
          sums[first_col + k + 2] += v_ab + v_b;
          subtree += (v_a + v_ab) + v_b;
        }
      } else if (mc > 2) {
        if (mc >= k_stop_look_players) leave_if_stop_requested();
        // eliminate_player(), lane by lane
        for (int i = 0; i < mc; ++i) row[i] = M[k + (k + 1 + i) * m];
        // Only the upper triangle is read and written, and the child is packed anew with leading
        // dimension mc. For m = 5 and k = 1, mc is 3 and the child's first element comes from
        // M[12], row 2 of column 2.
        for (int j = 0; j < mc; ++j) {
          const lanes r_j = row[j] * inv_pivot[k];
          const lanes* M_col = M + (k + 1 + j) * m + (k + 1);
          lanes* Mc_col = Mc + j * mc;
          for (int i = 0; i <= j; ++i) Mc_col[i] = M_col[i] - row[i] * r_j;
        }
        const lanes r_y = Y[k] * inv_pivot[k];
        for (int i = 0; i < mc; ++i) Yc[i] = Y[k + 1 + i] - row[i] * r_y;
        const lanes v =
            expand(level + 1, first_col + k + 1, mc, child, child_explained);
        if (Fold) {
          const lanes* from = tail(level + 1);
          // The child's tail must be read now, since the next k's recursion clears it.
          for (int j = first_col + k + 1; j < p; ++j) sums[j] += from[j];
          subtree += v;
        }
      }
      if (Fold) {
        // Every coalition in `subtree` contains this player, so its whole sum counts for it.
        sums[first_col + k] += subtree;
        below += subtree;
      }
    }
    return below;
  }
};

}  // namespace

#endif  // TIDEWISE_HAVE_LANES

// At least one of `fold`, `tables` and `interleaved` must be given, as the last form writes
// through `tables`. When both table arguments are given, `interleaved` wins. `tables` needs four
// entries even for fewer windows, because the repeated lanes write theirs too.
void LaneTree::walk(const LaneWindow* windows, int n_windows, ShapleyFold* fold,
                    SubsetTable* tables, double* interleaved) {
  lane_kernels::in_form(fold, tables, interleaved, [&](auto folds, auto table) {
    walk_lanes<decltype(folds)::value, decltype(table)::value>(
        windows, n_windows, fold, tables, interleaved);
  });
}

template <bool Fold, LaneTable Table>
void LaneTree::walk_lanes(const LaneWindow* windows, int n_windows,
                          ShapleyFold* fold, SubsetTable* tables,
                          double* interleaved) {
#if TIDEWISE_HAVE_LANES
  const std::size_t p = static_cast<std::size_t>(p_);
  // The cast to four-lane elements below relies on this 32-byte alignment.
  double* base = lane_kernels::aligned_start(store_);

  LaneWalk<Fold, Table> lane_walk;
  lane_walk.p = p_;
  lane_walk.store = reinterpret_cast<lanes*>(base);
  lane_walk.level_offset = level_offset_.data();
  lane_walk.visit = lane_kernels::lane_visit<Fold, Table>(
      p_, fold, tables, interleaved, weights_);

  // The empty coalition and the root's matrices, as SubsetTree::walk() sets
  // them up for one response.
  alignas(32) double root[k_lanes];
  double r_squared[k_lanes];
  for (int l = 0; l < k_lanes; ++l) {
    const LaneWindow& w = windows[l < n_windows ? l : 0];
    lane_walk.inv_syy[l] = 1.0 / w.syy;
    root[l] = w.root_explained;
    r_squared[l] = root[l] * lane_walk.inv_syy[l];
  }
  lane_kernels::start_lanes<Fold, Table>(windows, n_windows, p, r_squared,
                                         fold, tables, interleaved, base,
                                         base + p * p * k_lanes);
  lane_walk.run(root);
  if (Fold) {
    // Start of tail(0): for P = 3 it is element 15, double 60, so player j of lane l is at 60 + 4
    // j + l.
    const double* sums =
        base + level_offset_[0] * k_lanes + (p * p + 2 * p) * k_lanes;
    lane_kernels::hand_lane_sums(*fold, n_windows, p_,
                                 lane_walk.visit.all_players,
                                 lane_walk.visit.full, sums, player_sums_);
  }
#else
  (void)windows;
  (void)n_windows;
  (void)fold;
  (void)tables;
  (void)interleaved;
#endif
}

}  // namespace glide
