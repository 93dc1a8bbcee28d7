#include "subsets/cholesky.h"

#include <cmath>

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

}  // namespace glide
