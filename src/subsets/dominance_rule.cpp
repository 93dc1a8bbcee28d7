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

void Dominance::conditional(const double* rsq, double* out) const {
  const int P = n_players_;
  const std::uint32_t n_subsets = std::uint32_t{1} << P;
  std::fill(out, out + static_cast<std::size_t>(P) * P, 0.0);
  for (int i = 0; i < P; ++i) {
    const std::uint32_t bit = std::uint32_t{1} << i;
    for (std::uint32_t S = 0; S < n_subsets; ++S) {
      if (S & bit) continue;
      out[i + P * subset_size_[S]] += rsq[S | bit] - rsq[S];
    }
    for (int k = 0; k < P; ++k) out[i + P * k] /= coalitions_by_size_[k];
  }
}

void Dominance::complete(const double* rsq, double* out) const {
  const int P = n_players_;
  const std::uint32_t all = (std::uint32_t{1} << P) - 1;
  const double n_coalitions = P >= 2 ? std::ldexp(1.0, P - 2) : 1.0;
  for (int i = 0; i < P; ++i) {
    // some tenths of a second per window at 20 players
    leave_if_stop_requested();
    for (int j = i + 1; j < P; ++j) {
      const std::uint32_t bit_i = std::uint32_t{1} << i;
      const std::uint32_t bit_j = std::uint32_t{1} << j;
      const std::uint32_t others = all & ~bit_i & ~bit_j;
      // counts rather than a running sum of 1 and 1/2, so that no branch
      // waits on a comparison; the sum is the same, every count being
      // far below 2^53
      std::int64_t greater = 0;
      std::int64_t equal = 0;
      std::uint32_t S = 0;
      do {
        const double gain_i = rsq[S | bit_i];
        const double gain_j = rsq[S | bit_j];
        greater += gain_i > gain_j;
        equal += gain_i == gain_j;
        S = (S - others) & others;
      } while (S != 0);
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

__attribute__((target("avx2"))) void conditional_four(
    const double* rsq, int P, const std::uint8_t* subset_size,
    const double* coalitions_by_size, double* out) {
  const std::uint32_t all = (std::uint32_t{1} << P) - 1;
  std::fill(out, out + static_cast<std::size_t>(P) * P * k_lanes, 0.0);
  for (int i = 0; i < P; ++i) {
    const std::uint32_t bit = std::uint32_t{1} << i;
    const std::uint32_t below = bit - 1;
    if (P >= 16) leave_if_stop_requested();
    // the coalitions without i, in increasing order: a count with a zero
    // put in at bit i, so that no coalition waits on the one before
    for (std::uint32_t c = 0; c <= (all >> 1); ++c) {
      const std::uint32_t S = (c & below) | ((c & ~below) << 1);
      double* sum = out + (i + P * subset_size[S]) * k_lanes;
      const __m256d gain = _mm256_loadu_pd(rsq + (S | bit) * k_lanes) -
                           _mm256_loadu_pd(rsq + S * k_lanes);
      _mm256_storeu_pd(sum, _mm256_loadu_pd(sum) + gain);
    }
    for (int k = 0; k < P; ++k) {
      double* sum = out + (i + P * k) * k_lanes;
      _mm256_storeu_pd(sum, _mm256_loadu_pd(sum) /
                                _mm256_set1_pd(coalitions_by_size[k]));
    }
  }
  _mm256_zeroupper();
}

__attribute__((target("avx2"))) void complete_four(const double* rsq, int P,
                                                   double* out) {
  const std::uint32_t all = (std::uint32_t{1} << P) - 1;
  const double n_coalitions = P >= 2 ? std::ldexp(1.0, P - 2) : 1.0;
  for (int i = 0; i < P; ++i) {
    leave_if_stop_requested();
    for (int j = i + 1; j < P; ++j) {
      const std::uint32_t bit_i = std::uint32_t{1} << i;
      const std::uint32_t bit_j = std::uint32_t{1} << j;
      const std::uint32_t others = all & ~bit_i & ~bit_j;
      // The two highest other players split the coalitions into four
      // quarters walked side by side, each with its own counts: the walk
      // over the rest is a chain of dependent steps, one per four
      // comparisons rather than one per comparison.
      const std::uint32_t top = std::uint32_t{1}
                                << (31 - __builtin_clz(others));
      const std::uint32_t next = std::uint32_t{1}
                                 << (31 - __builtin_clz(others & ~top));
      const std::uint32_t rest = others & ~top & ~next;
      const std::uint32_t quarter[4] = {0, next, top, top | next};
      // a comparison that holds is -1 in its lane
      __m256i greater[4];
      __m256i equal[4];
      for (int q = 0; q < 4; ++q) {
        greater[q] = _mm256_setzero_si256();
        equal[q] = _mm256_setzero_si256();
      }
      std::uint32_t S = 0;
      do {
        for (int q = 0; q < 4; ++q) {
          const std::uint32_t T = S | quarter[q];
          const __m256d gain_i = _mm256_loadu_pd(rsq + (T | bit_i) * k_lanes);
          const __m256d gain_j = _mm256_loadu_pd(rsq + (T | bit_j) * k_lanes);
          greater[q] = _mm256_sub_epi64(
              greater[q],
              _mm256_castpd_si256(_mm256_cmp_pd(gain_i, gain_j, _CMP_GT_OQ)));
          equal[q] = _mm256_sub_epi64(
              equal[q],
              _mm256_castpd_si256(_mm256_cmp_pd(gain_i, gain_j, _CMP_EQ_OQ)));
        }
        S = (S - rest) & rest;
      } while (S != 0);
      const __m256i all_greater =
          _mm256_add_epi64(_mm256_add_epi64(greater[0], greater[1]),
                           _mm256_add_epi64(greater[2], greater[3]));
      const __m256i all_equal =
          _mm256_add_epi64(_mm256_add_epi64(equal[0], equal[1]),
                           _mm256_add_epi64(equal[2], equal[3]));
      alignas(32) std::int64_t n_greater[k_lanes];
      alignas(32) std::int64_t n_equal[k_lanes];
      _mm256_store_si256(reinterpret_cast<__m256i*>(n_greater), all_greater);
      _mm256_store_si256(reinterpret_cast<__m256i*>(n_equal), all_equal);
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
