#include "window_fit/window_fit.h"

#include "subsets/lane_tree.h"

#include <cmath>
#include <cstddef>

#if TIDEWISE_HAVE_LANES
#include <immintrin.h>
// No "fma": a product and a sum must round apart, as FactoredSystem's do.
#define TIDEWISE_FIT_AVX2 __attribute__((target("avx2")))
#endif

namespace glide {

LaneFactoredSystem::LaneFactoredSystem(int p) : p_(p), store_(p, k_lanes) {}

#if TIDEWISE_HAVE_LANES

namespace {

using lanes = __m256d;

// Element k of the four lanes of an interleaved array.
TIDEWISE_FIT_AVX2 inline lanes at(const double* v, std::size_t k) {
  return _mm256_loadu_pd(v + k_lanes * k);
}
TIDEWISE_FIT_AVX2 inline void put(double* v, std::size_t k, lanes x) {
  _mm256_storeu_pd(v + k_lanes * k, x);
}

TIDEWISE_FIT_AVX2 inline lanes magnitude(lanes x) {
  return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
}

// cholesky_factor() of the n x n matrix A in every lane; false when a lane's
// is not positive definite.
TIDEWISE_FIT_AVX2 bool lane_cholesky(const double* A, int n, double* L) {
  const std::size_t m = n;
  for (int j = 0; j < n; ++j) {
    lanes d = at(A, j + j * m);
    for (int k = 0; k < j; ++k) {
      const lanes l = at(L, j + k * m);
      d = d - l * l;
    }
    // every lane must pass d > 0 (false for NaN, as there)
    const lanes positive = _mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_GT_OQ);
    if (_mm256_movemask_pd(positive) != 0xf) return false;
    const lanes l_jj = _mm256_sqrt_pd(d);
    put(L, j + j * m, l_jj);
    for (int i = j + 1; i < n; ++i) {
      lanes v = at(A, j + i * m);
      for (int k = 0; k < j; ++k) v = v - at(L, i + k * m) * at(L, j + k * m);
      put(L, i + j * m, v / l_jj);
    }
  }
  return true;
}

// lower_inverse() in every lane. Each column of L^-1 takes, element by
// element, the steps lower_inverse() gives it, in the same order; the
// columns take them side by side, a row k of every column at a time, so
// that their divisions by L_kk need not wait on one another.
TIDEWISE_FIT_AVX2 void lane_lower_inverse(const double* L, int n, double* M) {
  const std::size_t m = n;
  for (int j = 0; j < n; ++j) {
    double* column_j = M + k_lanes * (j * m);
    for (int i = j; i < n; ++i) put(column_j, i, _mm256_setzero_pd());
    put(column_j, j, _mm256_set1_pd(1.0));
  }
  for (int k = 0; k < n; ++k) {
    const double* column = L + k_lanes * (k * m);
    const lanes l_kk = at(column, k);
    for (int j = 0; j <= k; ++j) {
      double* column_j = M + k_lanes * (j * m);
      put(column_j, k, at(column_j, k) / l_kk);
    }
    for (int j = 0; j <= k; ++j) {
      double* column_j = M + k_lanes * (j * m);
      const lanes m_k = at(column_j, k);
      for (int i = k + 1; i < n; ++i) {
        put(column_j, i, at(column_j, i) - at(column, i) * m_k);
      }
    }
  }
}

// forward_solve() in every lane.
TIDEWISE_FIT_AVX2 void lane_forward_solve(const double* L, int n,
                                          const double* b, double* x) {
  const std::size_t m = n;
  for (int i = 0; i < n; ++i) {
    lanes v = at(b, i);
    for (int k = 0; k < i; ++k) v = v - at(L, i + k * m) * at(x, k);
    put(x, i, v / at(L, i + i * m));
  }
}

// back_solve() in every lane.
TIDEWISE_FIT_AVX2 void lane_back_solve(const double* L, int n,
                                       const double* z, double* x) {
  const std::size_t m = n;
  for (int i = n - 1; i >= 0; --i) {
    lanes v = at(z, i);
    for (int k = i + 1; k < n; ++k) v = v - at(L, k + i * m) * at(x, k);
    put(x, i, v / at(L, i + i * m));
  }
}

}  // namespace

TIDEWISE_FIT_AVX2 bool LaneFactoredSystem::factor(const double* S,
                                                  const double* scale) {
  const int p = p_;
  const std::size_t m = p;
  for (std::size_t k = 0; k < m; ++k) put(store_.scale.data(), k, at(scale, k));
  double* A = store_.scaled.data();
  lanes norm_a = _mm256_setzero_pd();
  for (int a = 0; a < p; ++a) {
    const lanes scale_a = at(scale, a);
    lanes column = _mm256_setzero_pd();
    for (int c = 0; c < p; ++c) {
      const lanes entry = at(S, c + a * m) * at(scale, c) * scale_a;
      put(A, c + a * m, entry);
      column = column + magnitude(entry);
    }
    // std::max(norm_a, column): the column where it is larger, else norm_a
    norm_a = _mm256_max_pd(column, norm_a);
  }
  double* L = store_.factor.data();
  if (!lane_cholesky(A, p, L)) return false;

  double* M = store_.factor_inverse.data();
  lane_lower_inverse(L, p, M);
  lanes frobenius = _mm256_setzero_pd();
  for (int k = 0; k < p; ++k) {
    lanes column = _mm256_setzero_pd();
    for (int i = k; i < p; ++i) {
      const lanes entry = at(M, i + k * m);
      column = column + entry * entry;
    }
    const lanes scale_k = at(scale, k);
    put(store_.inverse_diagonal.data(), k, column * scale_k * scale_k);
    frobenius = frobenius + column;
  }
  const lanes root_p = _mm256_set1_pd(std::sqrt(static_cast<double>(p)));
  const lanes bound = _mm256_set1_pd(1.0) / (norm_a * root_p * frobenius);
  _mm256_storeu_pd(rcond_bound_, bound);
  const lanes clear =
      _mm256_cmp_pd(bound, _mm256_set1_pd(k_clear_rcond), _CMP_GE_OQ);
  return _mm256_movemask_pd(clear) == 0xf;
}

TIDEWISE_FIT_AVX2 void LaneFactoredSystem::solve(const double* s, double* b) {
  const int p = p_;
  double* y = store_.work.data();
  for (int i = 0; i < p; ++i) put(b, i, at(s, i) * at(store_.scale.data(), i));
  lane_forward_solve(store_.factor.data(), p, b, y);
  lane_back_solve(store_.factor.data(), p, y, b);
  for (int i = 0; i < p; ++i) put(b, i, at(b, i) * at(store_.scale.data(), i));
}

TIDEWISE_FIT_AVX2 void LaneFactoredSystem::inverse_form(const double* v,
                                                        double* form) {
  const int p = p_;
  const std::size_t m = p;
  double* t = store_.work.data();
  const double* M = store_.factor_inverse.data();
  for (int i = 0; i < p; ++i) put(t, i, at(v, i) * at(store_.scale.data(), i));
  lanes sum = _mm256_setzero_pd();
  for (int i = 0; i < p; ++i) {
    lanes u = _mm256_setzero_pd();
    for (int k = 0; k <= i; ++k) u = u + at(M, i + k * m) * at(t, k);
    sum = sum + u * u;
  }
  _mm256_storeu_pd(form, sum);
}

TIDEWISE_FIT_AVX2 void LaneFactoredSystem::fit_sums(
    const double* S, const double* b, const double* x_mean, int p,
    double* Sb, double* fitted_mean, double* explained) {
  const std::size_t m = p;
  if (x_mean != nullptr) {
    lanes sum = _mm256_setzero_pd();
    for (int a = 0; a < p; ++a) sum = sum + at(x_mean, a) * at(b, a);
    _mm256_storeu_pd(fitted_mean, sum);
  }
  for (int c = 0; c < p; ++c) put(Sb, c, _mm256_setzero_pd());
  for (int a = 0; a < p; ++a) {
    const lanes b_a = at(b, a);
    for (int c = 0; c < p; ++c) put(Sb, c, at(Sb, c) + at(S, c + a * m) * b_a);
  }
  lanes sum = _mm256_setzero_pd();
  for (int a = 0; a < p; ++a) sum = sum + at(b, a) * at(Sb, a);
  _mm256_storeu_pd(explained, sum);
}

#else  // no lanes: never called, as simd_lanes_wanted() is false

bool LaneFactoredSystem::factor(const double*, const double*) { return false; }
void LaneFactoredSystem::solve(const double*, double*) {}
void LaneFactoredSystem::inverse_form(const double*, double*) {}
void LaneFactoredSystem::fit_sums(const double*, const double*, const double*,
                                  int, double*, double*, double*) {}

#endif

}  // namespace glide
