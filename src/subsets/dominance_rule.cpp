#include "subsets/value_rules.h"

#include "run/stop.h"
#include "subsets/lane_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if TIDEWISE_HAVE_LANES
#include <immintrin.h>
#endif

namespace glide {

namespace {

// Most players whose conditional dominance takes the lanes: the tables
// stop at 20 players.
constexpr int k_max_lane_dominance_players = 20;

}  // namespace

Dominance::Dominance(int n_players, bool lanes)
    : n_players_(n_players), lanes_(lanes), coalitions_by_size_(std::max(n_players, 1)),
      subset_size_(std::size_t{1} << n_players) {
  // C(P - 1, k), the coalitions of k of the other players
  coalitions_by_size_[0] = 1.0;
  for (int k = 1; k < n_players; ++k) {
    coalitions_by_size_[k] = coalitions_by_size_[k - 1] *
                             static_cast<double>(n_players - k) /
                             static_cast<double>(k);
  }
  for (std::size_t k = 1; k < subset_size_.size(); ++k) {
    subset_size_[k] = subset_size_[k >> 1] + (k & 1);
  }
}

#if TIDEWISE_HAVE_LANES

namespace {

// Dominance::conditional() with the gains of four players to one coalition
// in one instruction each (their values gathered from the table): the same
// subtractions, and additions into each sum in the same order. sums: rows of
// `stride` (P rounded up to 4) per size, 32-byte aligned, zero.
__attribute__((target("avx2"))) void conditional_sums_lanes(
    const double* rsq, int P, const std::uint8_t* subset_size, int stride,
    double* sums) {
  const std::uint32_t n_subsets = std::uint32_t{1} << P;
  const int n_blocks = stride / 4;
  alignas(16) std::int32_t bit[k_max_lane_dominance_players + 4] = {};
  for (int i = 0; i < P; ++i) bit[i] = std::int32_t{1} << i;
  const __m128i zero = _mm_setzero_si128();
  for (std::uint32_t S = 0; S < n_subsets; ++S) {
    if ((S & 0xffff) == 0xffff) leave_if_stop_requested();
    const __m128i coalition = _mm_set1_epi32(static_cast<std::int32_t>(S));
    const __m256d without = _mm256_set1_pd(rsq[S]);
    double* row = sums + static_cast<std::size_t>(stride) * subset_size[S];
    for (int b = 0; b < n_blocks; ++b) {
      const __m128i bits =
          _mm_load_si128(reinterpret_cast<const __m128i*>(bit + 4 * b));
      const __m256d with =
          _mm256_i32gather_pd(rsq, _mm_or_si128(coalition, bits), 8);
      // players in S gain +0, which leaves their sums as they are; so do
      // the lanes past the last player, whose sums are never read
      const __m256i outside = _mm256_cvtepi32_epi64(
          _mm_cmpeq_epi32(_mm_and_si128(coalition, bits), zero));
      const __m256d gain =
          _mm256_and_pd(with - without, _mm256_castsi256_pd(outside));
      double* into = row + 4 * b;
      _mm256_store_pd(into, _mm256_load_pd(into) + gain);
    }
  }
  _mm256_zeroupper();
}

}  // namespace

#endif  // TIDEWISE_HAVE_LANES

// Coalition by coalition, the gain of every player outside it: each
// player's sum for a size takes its terms in the order of the coalitions,
// as a loop over the coalitions per player would, but the sums of one
// coalition's players lie side by side and are independent.
void Dominance::conditional(const double* rsq, double* out) const {
  const int P = n_players_;
  const std::uint32_t n_subsets = std::uint32_t{1} << P;
#if TIDEWISE_HAVE_LANES
  if (lanes_ && P <= k_max_lane_dominance_players) {
    const int stride = (P + 3) / 4 * 4;
    alignas(32) double
        sums[(k_max_lane_dominance_players + 3) / 4 * 4 *
             k_max_lane_dominance_players] = {};
    conditional_sums_lanes(rsq, P, subset_size_.data(), stride, sums);
    for (int k = 0; k < P; ++k) {
      for (int i = 0; i < P; ++i) {
        out[i + P * k] = sums[i + stride * k] / coalitions_by_size_[k];
      }
    }
    return;
  }
#endif
  std::fill(out, out + static_cast<std::size_t>(P) * P, 0.0);
  for (std::uint32_t S = 0; S < n_subsets; ++S) {
    if ((S & 0xffff) == 0xffff) leave_if_stop_requested();
    double* sums = out + P * subset_size_[S];
    const double without = rsq[S];
    for (int i = 0; i < P; ++i) {
      const std::uint32_t bit = std::uint32_t{1} << i;
      const double gain = rsq[S | bit] - without;
      // adding +0 leaves a sum that starts at +0 as it is, to the bit
      sums[i] += (S & bit) != 0 ? 0.0 : gain;
    }
  }
  for (int k = 0; k < P; ++k) {
    for (int i = 0; i < P; ++i) out[i + P * k] /= coalitions_by_size_[k];
  }
}

#if TIDEWISE_HAVE_LANES

namespace {

// The in-block order of a block of four coalitions, its positions XOR-ed
// with `flip` (the low two bits of the players swapped).
template <int Flip>
__attribute__((target("avx2"))) inline __m256d flipped(__m256d v) {
  if (Flip == 0) return v;
  if (Flip == 1) return _mm256_permute4x64_pd(v, 0xB1);  // 1 0 3 2
  if (Flip == 2) return _mm256_permute4x64_pd(v, 0x4E);  // 2 3 0 1
  return _mm256_permute4x64_pd(v, 0x1B);                 // 3 2 1 0
}

// How many coalitions S of the players other than i and j have
// rsq[S + i] > rsq[S + j], and how many rsq[S + i] == rsq[S + j], four
// coalitions per instruction: the coalitions with i come in blocks of four
// (the same players from the third on), each block's partners with j in
// one block too, in an order the low two players' bits swap.
template <int Flip>
__attribute__((target("avx2"))) void count_ahead_lanes(
    const double* rsq, std::uint32_t bit_i, std::uint32_t bit_j,
    std::uint32_t all, std::int64_t* greater, std::int64_t* equal) {
  const std::uint32_t high_others = all & ~bit_i & ~bit_j & ~std::uint32_t{3};
  const std::uint32_t low_i = bit_i & 3;
  const std::uint32_t low_j = bit_j & 3;
  // lane l holds low bits l: it counts when they hold i's and not j's
  alignas(32) std::int64_t valid[4];
  for (std::uint32_t l = 0; l < 4; ++l) {
    valid[l] = (l & low_i) == low_i && (l & low_j) == 0 ? -1 : 0;
  }
  const __m256i in_block = _mm256_load_si256(reinterpret_cast<__m256i*>(valid));
  const std::uint32_t high_i = bit_i & ~std::uint32_t{3};
  const std::uint32_t high_j = bit_j & ~std::uint32_t{3};
  __m256i gt = _mm256_setzero_si256();
  __m256i eq = _mm256_setzero_si256();
  std::uint32_t H = 0;
  do {
    const __m256d with_i = _mm256_loadu_pd(rsq + (H | high_i));
    const __m256d with_j = flipped<Flip>(_mm256_loadu_pd(rsq + (H | high_j)));
    const __m256i above = _mm256_castpd_si256(
        _mm256_cmp_pd(with_i, with_j, _CMP_GT_OQ));
    const __m256i same = _mm256_castpd_si256(
        _mm256_cmp_pd(with_i, with_j, _CMP_EQ_OQ));
    gt = _mm256_sub_epi64(gt, _mm256_and_si256(above, in_block));
    eq = _mm256_sub_epi64(eq, _mm256_and_si256(same, in_block));
    H = (H - high_others) & high_others;
  } while (H != 0);
  alignas(32) std::int64_t g[4];
  alignas(32) std::int64_t e[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(g), gt);
  _mm256_store_si256(reinterpret_cast<__m256i*>(e), eq);
  *greater = (g[0] + g[1]) + (g[2] + g[3]);
  *equal = (e[0] + e[1]) + (e[2] + e[3]);
  _mm256_zeroupper();
}

}  // namespace

#endif  // TIDEWISE_HAVE_LANES

// The coalitions S of the other players in which adding i gains more than
// adding j, and those where the gains tie. Counts, so that any order of
// the comparisons gives the same statistic.
void Dominance::count_ahead(const double* rsq, int i, int j,
                            std::int64_t* greater, std::int64_t* equal) const {
  const std::uint32_t all = (std::uint32_t{1} << n_players_) - 1;
  const std::uint32_t bit_i = std::uint32_t{1} << i;
  const std::uint32_t bit_j = std::uint32_t{1} << j;
#if TIDEWISE_HAVE_LANES
  if (lanes_ && n_players_ >= 2) {
    switch ((bit_i ^ bit_j) & 3) {
      case 0:
        count_ahead_lanes<0>(rsq, bit_i, bit_j, all, greater, equal);
        return;
      case 1:
        count_ahead_lanes<1>(rsq, bit_i, bit_j, all, greater, equal);
        return;
      case 2:
        count_ahead_lanes<2>(rsq, bit_i, bit_j, all, greater, equal);
        return;
      default:
        count_ahead_lanes<3>(rsq, bit_i, bit_j, all, greater, equal);
        return;
    }
  }
#endif
  const std::uint32_t others = all & ~bit_i & ~bit_j;
  std::int64_t gt = 0;
  std::int64_t eq = 0;
  std::uint32_t S = 0;
  do {
    const double gain_i = rsq[S | bit_i];
    const double gain_j = rsq[S | bit_j];
    gt += gain_i > gain_j;
    eq += gain_i == gain_j;
    S = (S - others) & others;
  } while (S != 0);
  *greater = gt;
  *equal = eq;
}

void Dominance::complete(const double* rsq, double* out) const {
  const int P = n_players_;
  const double n_coalitions = P >= 2 ? std::ldexp(1.0, P - 2) : 1.0;
  for (int i = 0; i < P; ++i) {
    // some tenths of a second per window at 20 players
    leave_if_stop_requested();
    for (int j = i + 1; j < P; ++j) {
      std::int64_t greater = 0;
      std::int64_t equal = 0;
      count_ahead(rsq, i, j, &greater, &equal);
      // ties count one half: exact, as every count is below 2^31
      const double ahead =
          static_cast<double>(greater) + 0.5 * static_cast<double>(equal);
      out[i + P * j] = ahead / n_coalitions;
      out[j + P * i] = 1.0 - ahead / n_coalitions;
    }
  }
}

}  // namespace glide
