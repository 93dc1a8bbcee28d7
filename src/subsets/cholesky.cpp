#include "subsets/cholesky.h"

#include <cmath>
#include <cstddef>

namespace glide {

bool cholesky_factor(const double* A, int lda, int n, double* L) {
  for (int j = 0; j < n; ++j) {
    double d = A[j + j * lda];
    for (int k = 0; k < j; ++k) d -= L[j + k * n] * L[j + k * n];
    if (!(d > 0.0)) return false;
    const double l_jj = std::sqrt(d);
    L[j + j * n] = l_jj;
    for (int i = j + 1; i < n; ++i) {
      double v = A[j + i * lda];
      for (int k = 0; k < j; ++k) v -= L[i + k * n] * L[j + k * n];
      L[i + j * n] = v / l_jj;
    }
  }
  return true;
}

// Column by column, L m = e_j solved a column of L at a time, so that the
// inner loop runs down a column with no sum waiting on the one before.
void lower_inverse(const double* L, int n, double* M) {
  for (int j = 0; j < n; ++j) {
    double* m = M + static_cast<std::size_t>(j) * n;
    for (int i = j; i < n; ++i) m[i] = 0.0;
    m[j] = 1.0;
    for (int k = j; k < n; ++k) {
      const double* column = L + static_cast<std::size_t>(k) * n;
      const double m_k = m[k] / column[k];
      m[k] = m_k;
      for (int i = k + 1; i < n; ++i) m[i] -= column[i] * m_k;
    }
  }
}

}  // namespace glide
