#include "subsets/lane_block_tree.h"

#include "run/stop.h"
#include "subsets/lane_kernels.h"
#include "subsets/subset_tree.h"

#include <algorithm>

namespace glide {

LaneBlockTree::LaneBlockTree(const std::vector<int>& block_sizes)
    : size_(block_sizes), offset_(block_sizes.size() + 1, 0),
      level_offset_(block_sizes.size() + 2) {
  const int n_players = static_cast<int>(size_.size());
  for (int k = 0; k < n_players; ++k) offset_[k + 1] = offset_[k] + size_[k];
  const std::size_t p = static_cast<std::size_t>(offset_.back());
  // in units of four doubles: per level its matrix, response column and
  // tails; a node at a level holds at most the columns of its last players
  std::size_t offset = 0;
  for (int level = 0; level <= n_players; ++level) {
    const std::size_t m = p - offset_[level];
    level_offset_[level] = offset;
    offset += m * m + m + std::max(n_players, 1);
  }
  int largest = 1;
  for (int size : size_) largest = std::max(largest, size);
  work_offset_ = offset;
  offset += static_cast<std::size_t>(largest) * (p + 1);
  // room to start at a 32-byte boundary wherever the vector's block lies
  store_.resize(offset * k_lanes + k_lanes);
}

#if TIDEWISE_HAVE_LANES

// Named rather than anonymous: the sources are compiled together in units.
namespace block_lanes {

using lane_kernels::lanes;

// One walk of four windows: BlockSubsetTree::expand() and eliminate_block()
// (with cholesky_factor() and forward_solve()) for one response, every
// double four lanes wide. Keep them in step: any change to the order of
// operations there belongs here too, or the lanes stop matching.
template <bool Fold, LaneTable Table>
struct BlockWalk {
  const int* size;
  const int* offset;
  int n_players;
  lanes* store;
  const std::size_t* level_offset;
  lanes* work;
  lane_kernels::LaneVisit<Fold, Table> visit;
  lanes syy;
  unsigned failed = 0;

  TIDEWISE_AVX2 std::size_t columns_from(int level) const {
    return static_cast<std::size_t>(offset[n_players] - offset[level]);
  }
  TIDEWISE_AVX2 lanes* matrix(int level) const {
    return store + level_offset[level];
  }
  TIDEWISE_AVX2 lanes* response(int level) const {
    const std::size_t m = columns_from(level);
    return matrix(level) + m * m;
  }
  TIDEWISE_AVX2 lanes* tail(int level) const {
    const std::size_t m = columns_from(level);
    return matrix(level) + m * m + m;
  }

  // cholesky_factor() of the b x b block of M (leading dimension m) at
  // (first, first) into L; a lane whose block is not positive definite is
  // marked failed and carries on with numbers nobody reads.
  TIDEWISE_AVX2 void factor(const lanes* A, int lda, int n, lanes* L) {
    const lanes zero = _mm256_setzero_pd();
    for (int j = 0; j < n; ++j) {
      lanes d = A[j + j * lda];
      for (int k = 0; k < j; ++k) d -= L[j + k * n] * L[j + k * n];
      const int positive = _mm256_movemask_pd(_mm256_cmp_pd(d, zero, _CMP_GT_OQ));
      failed |= ~static_cast<unsigned>(positive) & 0xFu;
      const lanes l_jj = _mm256_sqrt_pd(d);
      L[j + j * n] = l_jj;
      for (int i = j + 1; i < n; ++i) {
        lanes v = A[j + i * lda];
        for (int k = 0; k < j; ++k) v -= L[i + k * n] * L[j + k * n];
        L[i + j * n] = v / l_jj;
      }
    }
  }

  TIDEWISE_AVX2 static void forward(const lanes* L, int n,
                                          const lanes* b, lanes* x) {
    for (int i = 0; i < n; ++i) {
      lanes v = b[i];
      for (int k = 0; k < i; ++k) v -= L[i + k * n] * x[k];
      x[i] = v / L[i + i * n];
    }
  }

  // eliminate_block() for one response: the gain added to `explained`.
  TIDEWISE_AVX2 void eliminate(const lanes* M, const lanes* Y, int m,
                                     int first, int b, lanes& explained,
                                     lanes* M_rest, lanes* Y_rest) {
    const int rest = m - first - b;
    lanes* L = work;
    lanes* W = L + b * b;
    lanes* c = W + b * rest;
    const auto at = [m](int i, int j) { return i + j * m; };
    factor(M + at(first, first), m, b, L);
    for (int r = 0; r < rest; ++r) {
      forward(L, b, M + at(first, first + b + r), W + r * b);
    }
    forward(L, b, Y + first, c);
    lanes gain = _mm256_setzero_pd();
    for (int k = 0; k < b; ++k) gain += c[k] * c[k];
    explained += gain;
    for (int j = 0; j < rest; ++j) {
      const lanes* Wj = W + j * b;
      for (int i = 0; i <= j; ++i) {
        const lanes* Wi = W + i * b;
        lanes v = M[at(first + b + i, first + b + j)];
        for (int k = 0; k < b; ++k) v -= Wi[k] * Wj[k];
        M_rest[i + j * rest] = v;
      }
    }
    for (int i = 0; i < rest; ++i) {
      const lanes* Wi = W + i * b;
      lanes v = Y[first + b + i];
      for (int k = 0; k < b; ++k) v -= Wi[k] * c[k];
      Y_rest[i] = v;
    }
  }

  // The entry from scalar code clears the registers' upper halves on the
  // way out, as LaneTree's does.
  TIDEWISE_AVX2 void run(const double* root_explained,
                               const double* sums_of_squares) {
    syy = _mm256_load_pd(sums_of_squares);
    expand(0, 0, 0, _mm256_load_pd(root_explained));
    _mm256_zeroupper();
  }

  TIDEWISE_AVX2 lanes expand(int level, int first_player,
                                   std::uint32_t mask, lanes explained) {
    const int m = offset[n_players] - offset[first_player];
    lanes* sums = tail(level);
    if (Fold) {
      for (int j = first_player; j < n_players; ++j) {
        sums[j] = _mm256_setzero_pd();
      }
    }
    lanes below = _mm256_setzero_pd();
    for (int k = first_player; k < n_players; ++k) {
      const int first = offset[k] - offset[first_player];
      lanes child_explained = explained;
      eliminate(matrix(level), response(level), m, first, size[k],
                child_explained, matrix(level + 1), response(level + 1));
      const std::uint32_t child = mask | (std::uint32_t{1} << k);
      lanes subtree = visit(child, level + 1, child_explained / syy);
      if (k + 1 < n_players) {
        if (n_players - k - 1 >= k_stop_look_players) {
          leave_if_stop_requested();
        }
        const lanes child_below =
            expand(level + 1, k + 1, child, child_explained);
        if (Fold) {
          const lanes* from = tail(level + 1);
          for (int j = k + 1; j < n_players; ++j) sums[j] += from[j];
          subtree += child_below;
        }
      }
      if (Fold) {
        sums[k] += subtree;
        below += subtree;
      }
    }
    return below;
  }
};

}  // namespace block_lanes

#endif  // TIDEWISE_HAVE_LANES

unsigned LaneBlockTree::walk(const LaneWindow* windows, int n_windows,
                             ShapleyFold* fold, SubsetTable* tables,
                             double* interleaved) {
  return lane_kernels::in_form(
      fold, tables, interleaved, [&](auto folds, auto table) {
        return walk_lanes<decltype(folds)::value, decltype(table)::value>(
            windows, n_windows, fold, tables, interleaved);
      });
}

template <bool Fold, LaneTable Table>
unsigned LaneBlockTree::walk_lanes(const LaneWindow* windows, int n_windows,
                                   ShapleyFold* fold, SubsetTable* tables,
                                   double* interleaved) {
#if TIDEWISE_HAVE_LANES
  using block_lanes::lanes;
  const int n_players = static_cast<int>(size_.size());
  const std::size_t p = static_cast<std::size_t>(offset_.back());
  double* base = lane_kernels::aligned_start(store_);

  block_lanes::BlockWalk<Fold, Table> block_walk;
  block_walk.size = size_.data();
  block_walk.offset = offset_.data();
  block_walk.n_players = n_players;
  block_walk.store = reinterpret_cast<lanes*>(base);
  block_walk.level_offset = level_offset_.data();
  block_walk.work = reinterpret_cast<lanes*>(base) + work_offset_;
  block_walk.visit = lane_kernels::lane_visit<Fold, Table>(
      n_players, fold, tables, interleaved, weights_);

  // The empty coalition and the root's matrices, as BlockSubsetTree::walk()
  // sets them up for one response.
  alignas(32) double root[k_lanes];
  alignas(32) double syy[k_lanes];
  double r_squared[k_lanes];
  for (int l = 0; l < k_lanes; ++l) {
    const LaneWindow& w = windows[l < n_windows ? l : 0];
    syy[l] = w.syy;
    root[l] = w.root_explained;
    r_squared[l] = root[l] / syy[l];
  }
  lane_kernels::start_lanes<Fold, Table>(windows, n_windows, p, r_squared,
                                         fold, tables, interleaved, base,
                                         base + p * p * k_lanes);
  block_walk.run(root, syy);
  if (Fold) {
    const double* sums = base + (level_offset_[0] + p * p + p) * k_lanes;
    lane_kernels::hand_lane_sums(*fold, n_windows, n_players,
                                 block_walk.visit.all_players,
                                 block_walk.visit.full, sums, player_sums_);
  }
  const unsigned used = (1u << n_windows) - 1u;
  return block_walk.failed & used;
#else
  (void)windows;
  (void)n_windows;
  (void)fold;
  (void)tables;
  (void)interleaved;
  return 0;
#endif
}

}  // namespace glide
