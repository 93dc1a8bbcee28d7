#ifndef TIDEWISE_SUBSETS_LANE_KERNELS_H
#define TIDEWISE_SUBSETS_LANE_KERNELS_H

// What the walks in lanes (LaneTree, LaneBlockTree) share: how a walk
// starts from its windows, how a coalition's four R-squared values reach
// the rule, how a walk hands the fold its
// windows' sums, and the choice among a walk's five forms (folding or not,
// tabulating nowhere, apart or interleaved). Sources of the subsets folder
// only.

#include "subsets/lane_tree.h"
#include "subsets/value_rules.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#if TIDEWISE_HAVE_LANES
#include <immintrin.h>

// No "fma": a product and a sum must round apart, as the scalar walk's do.
#define TIDEWISE_AVX2 __attribute__((target("avx2")))
#endif

namespace glide {
namespace lane_kernels {

#if TIDEWISE_HAVE_LANES

using lanes = __m256d;

// A coalition's values, one per window, handed to the rule as the scalar
// walk hands each window's: into the tables, and for a folding rule the
// full coalition kept and the weighted values returned for the sums.
template <bool Fold, LaneTable Table>
struct LaneVisit {
  const double* weight;  // by coalition size, for a folding rule
  std::uint32_t all_players;
  SubsetTable* tables;  // one per lane (LaneTable::apart)
  double* interleaved;  // LaneTable::interleaved
  alignas(32) double full[k_lanes];

  TIDEWISE_AVX2 lanes operator()(std::uint32_t mask, int size,
                                 lanes r_squared) {
    if (Table == LaneTable::apart) {
      alignas(32) double r[k_lanes];
      _mm256_store_pd(r, r_squared);
      for (int l = 0; l < k_lanes; ++l) tables[l](mask, 0, r[l]);
    } else if (Table == LaneTable::interleaved) {
      _mm256_storeu_pd(interleaved + mask * k_lanes, r_squared);
    }
    if (Fold) {
      if (mask == all_players) _mm256_store_pd(full, r_squared);
      return _mm256_set1_pd(weight[size]) * r_squared;
    }
    return _mm256_setzero_pd();
  }
};

// The visit of a walk of P players: the fold's weights by size copied into
// `weights`, which must outlive the walk.
template <bool Fold, LaneTable Table>
LaneVisit<Fold, Table> lane_visit(int n_players, ShapleyFold* fold,
                                  SubsetTable* tables, double* interleaved,
                                  std::vector<double>& weights) {
  weights.resize(n_players + 1);
  for (int k = 0; k <= n_players; ++k) {
    weights[k] = Fold ? fold->weight(k) : 0.0;
  }
  LaneVisit<Fold, Table> visit;
  visit.weight = weights.data();
  visit.all_players = (std::uint32_t{1} << n_players) - 1;
  visit.tables = tables;
  visit.interleaved = interleaved;
  return visit;
}

#endif  // TIDEWISE_HAVE_LANES

// The first element of `store` on a 32-byte boundary, where a walk's
// storage of four-lane elements starts (the vector holds k_lanes doubles
// more than the walk needs, for the room to get there).
inline double* aligned_start(std::vector<double>& store) {
  const std::size_t misaligned =
      reinterpret_cast<std::uintptr_t>(store.data()) % 32 / sizeof(double);
  return store.data() + (misaligned == 0 ? 0 : k_lanes - misaligned);
}

// Where a walk starts: window l's root matrices (A, p x p, and Y, p) into
// lane l of M0 and Y0, and its empty coalition, of R-squared r_squared[l],
// handed to the rule as the scalar walk hands it. Lanes past n_windows
// repeat window 0.
template <bool Fold, LaneTable Table>
void start_lanes(const LaneWindow* windows, int n_windows, std::size_t p,
                 const double* r_squared, ShapleyFold* fold,
                 SubsetTable* tables, double* interleaved, double* M0,
                 double* Y0) {
  for (int l = 0; l < k_lanes; ++l) {
    const LaneWindow& w = windows[l < n_windows ? l : 0];
    if (Fold) fold->empty(l, r_squared[l]);
    if (Table == LaneTable::apart) tables[l](0, 0, r_squared[l]);
    if (Table == LaneTable::interleaved) interleaved[l] = r_squared[l];
    for (std::size_t e = 0; e < p * p; ++e) M0[e * k_lanes + l] = w.A[e];
    for (std::size_t e = 0; e < p; ++e) Y0[e * k_lanes + l] = w.Y[e];
  }
}

// After a folding walk: each window's full coalition and player sums to
// the fold, the sums of player j in lane l at sums[j * k_lanes + l].
inline void hand_lane_sums(ShapleyFold& fold, int n_windows, int n_players,
                           std::uint32_t all_players, const double* full,
                           const double* sums, std::vector<double>& scratch) {
  scratch.resize(n_players);
  for (int l = 0; l < n_windows; ++l) {
    fold.coalition(all_players, l, full[l]);
    for (int j = 0; j < n_players; ++j) scratch[j] = sums[j * k_lanes + l];
    fold.player_sums(l, scratch.data());
  }
}

// The form of a walk its arguments ask for, as walk(fold tag, table tag):
// a fold when `fold` is given, the values into one table per window
// (`tables`) or side by side (`interleaved`).
template <LaneTable Table>
using table_form = std::integral_constant<LaneTable, Table>;

template <typename Walk>
auto in_form(ShapleyFold* fold, SubsetTable* tables, double* interleaved,
             Walk&& walk) {
  if (fold != nullptr && interleaved != nullptr) {
    return walk(std::true_type{}, table_form<LaneTable::interleaved>{});
  }
  if (fold != nullptr && tables != nullptr) {
    return walk(std::true_type{}, table_form<LaneTable::apart>{});
  }
  if (fold != nullptr) {
    return walk(std::true_type{}, table_form<LaneTable::none>{});
  }
  if (interleaved != nullptr) {
    return walk(std::false_type{}, table_form<LaneTable::interleaved>{});
  }
  return walk(std::false_type{}, table_form<LaneTable::apart>{});
}

}  // namespace lane_kernels
}  // namespace glide

#endif  // TIDEWISE_SUBSETS_LANE_KERNELS_H
