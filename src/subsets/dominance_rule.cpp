#include "subsets/value_rules.h"

#include "run/stop.h"
#include "subsets/lane_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if TIDEWISE_HAVE_LANES
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glide {

Dominance::Dominance(int n_players)
    : n_players_(n_players), coalitions_by_size_(std::max(n_players, 1)),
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

namespace {

// Conditional dominance sums the gains of player i by coalition size, each
// size's gains in increasing order of coalition, as one running sum per size
// does. Consecutive coalitions mostly differ in size, so that a running sum
// kept in memory waits on its own store at every step; instead a coalition
// is split into its lowest k_block_bits players other than i (the block) and
// the rest (the head): a head's 2^k_block_bits coalitions touch only the
// sums of k_block_bits + 1 sizes, kept in registers over the block. Each
// sum still takes its gains one by one in increasing order of coalition, so
// the statistics are those of the plain loop to the bit.
constexpr int k_block_bits = 4;
constexpr int k_block_size = 1 << k_block_bits;

// Player i's block: the coalition of each number t < 2^k_block_bits, its
// bits spread over the lowest players other than i, as an offset into a
// table of `width` values per coalition; and the players above the block.
std::uint32_t conditional_block(int P, int i, std::size_t width,
                                std::size_t* offset) {
  const std::uint32_t others =
      ((std::uint32_t{1} << P) - 1) & ~(std::uint32_t{1} << i);
  std::uint32_t block_players[k_block_bits];
  std::uint32_t left = others;
  for (int b = 0; b < k_block_bits; ++b) {
    block_players[b] = left & (~left + 1);
    left &= left - 1;
  }
  // the coalitions with block player b are those without it, plus b
  offset[0] = 0;
  for (int b = 0; b < k_block_bits; ++b) {
    const int half = 1 << b;
    for (int t = half; t < 2 * half; ++t) {
      offset[t] = offset[t - half] + block_players[b] * width;
    }
  }
  return left;
}

// The offset of coalition t of a block: t itself, in units of the table's
// width, when the block's players are the lowest ones (i above them).
template <bool Contiguous>
inline std::size_t block_offset(const std::size_t* offset, int t,
                                std::size_t width) {
  return Contiguous ? t * width : offset[t];
}

// One head's block of conditional(): sums[k * size_step] (the sums of the
// head's size plus k) take the gains of the block's coalitions of k
// players, t = 0 .. 15 in increasing order.
template <bool Contiguous>
inline void add_block(const double* base, std::size_t bit,
                      const std::size_t* offset, double* sums,
                      std::size_t size_step) {
  const auto gain = [&](int t) {
    const std::size_t at = block_offset<Contiguous>(offset, t, 1);
    return base[at + bit] - base[at];
  };
  double s0 = sums[0];
  double s1 = sums[size_step];
  double s2 = sums[2 * size_step];
  double s3 = sums[3 * size_step];
  double s4 = sums[4 * size_step];
  s0 += gain(0);
  s1 += gain(1);
  s1 += gain(2);
  s2 += gain(3);
  s1 += gain(4);
  s2 += gain(5);
  s2 += gain(6);
  s3 += gain(7);
  s1 += gain(8);
  s2 += gain(9);
  s2 += gain(10);
  s3 += gain(11);
  s2 += gain(12);
  s3 += gain(13);
  s3 += gain(14);
  s4 += gain(15);
  sums[0] = s0;
  sums[size_step] = s1;
  sums[2 * size_step] = s2;
  sums[3 * size_step] = s3;
  sums[4 * size_step] = s4;
}

// How complete dominance walks the coalitions of the players other than
// i < j among P: the longest of the three runs of consecutive players
// (below i, between i and j, above j) as a stride through the table in the
// inner loop (n_run steps of 2^low), and every coalition of the rest of
// them (`rest`) around it.
struct PairWalk {
  std::uint32_t bit_i;
  std::uint32_t bit_j;
  std::uint32_t rest;
  int low;
  std::size_t n_run;
};

PairWalk pair_walk(int P, int i, int j) {
  int low = 0;
  int length = i;
  if (j - i - 1 > length) {
    low = i + 1;
    length = j - i - 1;
  }
  if (P - 1 - j > length) {
    low = j + 1;
    length = P - 1 - j;
  }
  const std::uint32_t all = (std::uint32_t{1} << P) - 1;
  const std::uint32_t bit_i = std::uint32_t{1} << i;
  const std::uint32_t bit_j = std::uint32_t{1} << j;
  const std::uint32_t run = ((std::uint32_t{1} << length) - 1) << low;
  return {bit_i, bit_j, all & ~bit_i & ~bit_j & ~run, low,
          std::size_t{1} << length};
}

// complete()'s counts of one pair: over steps t of a run, how often
// gain_i[t * stride] is greater than gain_j[t * stride], and how often equal.
// Two steps per comparison where the processor compares two doubles at once
// (every x86-64), each comparison that holds -1 in its half.
class RunCounts {
 public:
  void add(const double* gain_i, const double* gain_j, std::size_t stride,
           std::size_t n_run) {
    std::size_t t = 0;
#if defined(__SSE2__)
    for (; t + 1 < n_run; t += 2) {
      const __m128d a = _mm_loadh_pd(_mm_load_sd(gain_i + t * stride),
                                     gain_i + (t + 1) * stride);
      const __m128d b = _mm_loadh_pd(_mm_load_sd(gain_j + t * stride),
                                     gain_j + (t + 1) * stride);
      greater_two_ =
          _mm_sub_epi64(greater_two_, _mm_castpd_si128(_mm_cmpgt_pd(a, b)));
      equal_two_ =
          _mm_sub_epi64(equal_two_, _mm_castpd_si128(_mm_cmpeq_pd(a, b)));
    }
#endif
    for (; t < n_run; ++t) {
      greater_ += gain_i[t * stride] > gain_j[t * stride];
      equal_ += gain_i[t * stride] == gain_j[t * stride];
    }
  }

  void total(std::int64_t* greater, std::int64_t* equal) const {
    *greater = greater_;
    *equal = equal_;
#if defined(__SSE2__)
    std::int64_t two[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(two), greater_two_);
    *greater += two[0] + two[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(two), equal_two_);
    *equal += two[0] + two[1];
#endif
  }

 private:
  std::int64_t greater_ = 0;
  std::int64_t equal_ = 0;
#if defined(__SSE2__)
  __m128i greater_two_ = _mm_setzero_si128();
  __m128i equal_two_ = _mm_setzero_si128();
#endif
};

}  // namespace

void Dominance::conditional(const double* rsq, double* out) const {
  const int P = n_players_;
  const std::uint32_t n_subsets = std::uint32_t{1} << P;
  std::fill(out, out + static_cast<std::size_t>(P) * P, 0.0);
  for (int i = 0; i < P; ++i) {
    const std::uint32_t bit = std::uint32_t{1} << i;
    if (P - 1 < k_block_bits) {
      for (std::uint32_t S = 0; S < n_subsets; ++S) {
        if (S & bit) continue;
        out[i + P * subset_size_[S]] += rsq[S | bit] - rsq[S];
      }
    } else {
      std::size_t offset[k_block_size];
      const std::uint32_t heads = conditional_block(P, i, 1, offset);
      std::uint32_t H = 0;
      do {
        double* sums = out + i + P * subset_size_[H];
        if (i >= k_block_bits) {
          add_block<true>(rsq + H, bit, offset, sums, P);
        } else {
          add_block<false>(rsq + H, bit, offset, sums, P);
        }
        H = (H - heads) & heads;
      } while (H != 0);
    }
    for (int k = 0; k < P; ++k) out[i + P * k] /= coalitions_by_size_[k];
  }
}

void Dominance::complete(const double* rsq, double* out) const {
  const int P = n_players_;
  const double n_coalitions = P >= 2 ? std::ldexp(1.0, P - 2) : 1.0;
  for (int i = 0; i < P; ++i) {
    // some tenths of a second per window at 20 players
    leave_if_stop_requested();
    for (int j = i + 1; j < P; ++j) {
      // counts rather than a running sum of 1 and 1/2, so that no branch
      // waits on a comparison; the sum is the same, every count being
      // far below 2^53, and so is any order of the comparisons
      const PairWalk walk = pair_walk(P, i, j);
      const std::size_t stride = std::size_t{1} << walk.low;
      RunCounts counts;
      std::uint32_t R = 0;
      do {
        counts.add(rsq + (R | walk.bit_i), rsq + (R | walk.bit_j), stride,
                   walk.n_run);
        R = (R - walk.rest) & walk.rest;
      } while (R != 0);
      std::int64_t greater = 0;
      std::int64_t equal = 0;
      counts.total(&greater, &equal);
      const double ahead =
          static_cast<double>(greater) + 0.5 * static_cast<double>(equal);
      out[i + P * j] = ahead / n_coalitions;
      out[j + P * i] = 1.0 - ahead / n_coalitions;
    }
  }
}

#if TIDEWISE_HAVE_LANES

// Four windows at once, one per lane: the table holds each coalition's four
// R-squared values side by side, and each lane takes the steps conditional()
// and complete() take for its window, in their order.

namespace {

// The gain of coalition t of a block from adding the player at `bit`, for
// four windows
template <bool Contiguous>
__attribute__((target("avx2"))) inline __m256d gain_four(
    const double* base, std::size_t bit, const std::size_t* offset, int t) {
  const std::size_t at = block_offset<Contiguous>(offset, t, k_lanes);
  return _mm256_loadu_pd(base + at + bit) - _mm256_loadu_pd(base + at);
}

// add_block() for four windows, the table's values of each coalition side
// by side
template <bool Contiguous>
__attribute__((target("avx2"))) inline void add_block_four(
    const double* base, std::size_t bit, const std::size_t* offset,
    double* sums, std::size_t size_step) {
  __m256d s0 = _mm256_loadu_pd(sums);
  __m256d s1 = _mm256_loadu_pd(sums + size_step);
  __m256d s2 = _mm256_loadu_pd(sums + 2 * size_step);
  __m256d s3 = _mm256_loadu_pd(sums + 3 * size_step);
  __m256d s4 = _mm256_loadu_pd(sums + 4 * size_step);
  s0 += gain_four<Contiguous>(base, bit, offset, 0);
  s1 += gain_four<Contiguous>(base, bit, offset, 1);
  s1 += gain_four<Contiguous>(base, bit, offset, 2);
  s2 += gain_four<Contiguous>(base, bit, offset, 3);
  s1 += gain_four<Contiguous>(base, bit, offset, 4);
  s2 += gain_four<Contiguous>(base, bit, offset, 5);
  s2 += gain_four<Contiguous>(base, bit, offset, 6);
  s3 += gain_four<Contiguous>(base, bit, offset, 7);
  s1 += gain_four<Contiguous>(base, bit, offset, 8);
  s2 += gain_four<Contiguous>(base, bit, offset, 9);
  s2 += gain_four<Contiguous>(base, bit, offset, 10);
  s3 += gain_four<Contiguous>(base, bit, offset, 11);
  s2 += gain_four<Contiguous>(base, bit, offset, 12);
  s3 += gain_four<Contiguous>(base, bit, offset, 13);
  s3 += gain_four<Contiguous>(base, bit, offset, 14);
  s4 += gain_four<Contiguous>(base, bit, offset, 15);
  _mm256_storeu_pd(sums, s0);
  _mm256_storeu_pd(sums + size_step, s1);
  _mm256_storeu_pd(sums + 2 * size_step, s2);
  _mm256_storeu_pd(sums + 3 * size_step, s3);
  _mm256_storeu_pd(sums + 4 * size_step, s4);
}

__attribute__((target("avx2"))) void conditional_four(
    const double* rsq, int P, const std::uint8_t* subset_size,
    const double* coalitions_by_size, double* out) {
  const std::uint32_t all = (std::uint32_t{1} << P) - 1;
  std::fill(out, out + static_cast<std::size_t>(P) * P * k_lanes, 0.0);
  for (int i = 0; i < P; ++i) {
    const std::uint32_t bit = std::uint32_t{1} << i;
    if (P >= 16) leave_if_stop_requested();
    if (P - 1 < k_block_bits) {
      const std::uint32_t below = bit - 1;
      for (std::uint32_t c = 0; c <= (all >> 1); ++c) {
        const std::uint32_t S = (c & below) | ((c & ~below) << 1);
        double* sum = out + (i + P * subset_size[S]) * k_lanes;
        const __m256d gain = _mm256_loadu_pd(rsq + (S | bit) * k_lanes) -
                             _mm256_loadu_pd(rsq + S * k_lanes);
        _mm256_storeu_pd(sum, _mm256_loadu_pd(sum) + gain);
      }
    } else {
      // conditional()'s blocks, four windows wide
      std::size_t offset[k_block_size];
      const std::uint32_t heads = conditional_block(P, i, k_lanes, offset);
      const std::size_t size_step = static_cast<std::size_t>(P) * k_lanes;
      std::uint32_t H = 0;
      do {
        double* sums = out + (i + P * subset_size[H]) * k_lanes;
        if (i >= k_block_bits) {
          add_block_four<true>(rsq + H * k_lanes, bit * k_lanes, offset, sums,
                               size_step);
        } else {
          add_block_four<false>(rsq + H * k_lanes, bit * k_lanes, offset, sums,
                                size_step);
        }
        H = (H - heads) & heads;
      } while (H != 0);
    }
    for (int k = 0; k < P; ++k) {
      double* sum = out + (i + P * k) * k_lanes;
      _mm256_storeu_pd(sum, _mm256_loadu_pd(sum) /
                                _mm256_set1_pd(coalitions_by_size[k]));
    }
  }
  _mm256_zeroupper();
}

// complete()'s comparisons, each of the four a comparison of one lane's two
// values; a comparison that holds is -1 in its lane.
__attribute__((target("avx2"))) inline void compare_four(const double* a,
                                                         const double* b,
                                                         __m256i* greater,
                                                         __m256i* equal) {
  const __m256d gain_i = _mm256_loadu_pd(a);
  const __m256d gain_j = _mm256_loadu_pd(b);
  *greater = _mm256_sub_epi64(
      *greater, _mm256_castpd_si256(_mm256_cmp_pd(gain_i, gain_j, _CMP_GT_OQ)));
  *equal = _mm256_sub_epi64(
      *equal, _mm256_castpd_si256(_mm256_cmp_pd(gain_i, gain_j, _CMP_EQ_OQ)));
}

__attribute__((target("avx2"))) void complete_four(const double* rsq, int P,
                                                   double* out) {
  const double n_coalitions = P >= 2 ? std::ldexp(1.0, P - 2) : 1.0;
  for (int i = 0; i < P; ++i) {
    leave_if_stop_requested();
    for (int j = i + 1; j < P; ++j) {
      // the run of players walked as a stride, two accumulators each for
      // the even and odd steps of the run, so that each step's additions
      // overlap the next's
      const PairWalk walk = pair_walk(P, i, j);
      const std::size_t stride = (std::size_t{1} << walk.low) * k_lanes;
      const std::size_t n_run = walk.n_run;
      __m256i greater[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
      __m256i equal[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
      std::uint32_t R = 0;
      do {
        const double* gain_i = rsq + (R | walk.bit_i) * k_lanes;
        const double* gain_j = rsq + (R | walk.bit_j) * k_lanes;
        if (n_run == 1) {
          compare_four(gain_i, gain_j, &greater[0], &equal[0]);
        } else if (n_run == 2) {
          compare_four(gain_i, gain_j, &greater[0], &equal[0]);
          compare_four(gain_i + stride, gain_j + stride, &greater[1],
                       &equal[1]);
        } else {
          const double* end = gain_i + n_run * stride;
          for (; gain_i != end; gain_i += 4 * stride, gain_j += 4 * stride) {
            compare_four(gain_i, gain_j, &greater[0], &equal[0]);
            compare_four(gain_i + stride, gain_j + stride, &greater[1],
                         &equal[1]);
            compare_four(gain_i + 2 * stride, gain_j + 2 * stride, &greater[0],
                         &equal[0]);
            compare_four(gain_i + 3 * stride, gain_j + 3 * stride, &greater[1],
                         &equal[1]);
          }
        }
        R = (R - walk.rest) & walk.rest;
      } while (R != 0);
      alignas(32) std::int64_t n_greater[k_lanes];
      alignas(32) std::int64_t n_equal[k_lanes];
      _mm256_store_si256(reinterpret_cast<__m256i*>(n_greater),
                         _mm256_add_epi64(greater[0], greater[1]));
      _mm256_store_si256(reinterpret_cast<__m256i*>(n_equal),
                         _mm256_add_epi64(equal[0], equal[1]));
      for (int l = 0; l < k_lanes; ++l) {
        const double ahead = static_cast<double>(n_greater[l]) +
                             0.5 * static_cast<double>(n_equal[l]);
        out[(i + P * j) * k_lanes + l] = ahead / n_coalitions;
        out[(j + P * i) * k_lanes + l] = 1.0 - ahead / n_coalitions;
      }
    }
  }
  _mm256_zeroupper();
}

}  // namespace

void Dominance::conditional_lanes(const double* rsq, double* out) const {
  conditional_four(rsq, n_players_, subset_size_.data(),
                   coalitions_by_size_.data(), out);
}

void Dominance::complete_lanes(const double* rsq, double* out) const {
  complete_four(rsq, n_players_, out);
}

#else

void Dominance::conditional_lanes(const double*, double*) const {}
void Dominance::complete_lanes(const double*, double*) const {}

#endif  // TIDEWISE_HAVE_LANES

}  // namespace glide
