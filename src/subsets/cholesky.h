#ifndef TIDEWISE_SUBSETS_CHOLESKY_H
#define TIDEWISE_SUBSETS_CHOLESKY_H

// The one Cholesky factorisation of the package: the block steps of the
// trees, the sampler's orders and the window's quick solvability verdict all
// factor through it, so that they round alike.

namespace glide {

// The lower Cholesky factor L (n x n, column-major, lower triangle written)
// of the symmetric n x n matrix A whose upper triangle is read at
// A[i + j * lda], i <= j. Column by column, each entry's products summed in
// order of the columns before it. False, leaving L undefined, when A is not
// numerically positive definite.
bool cholesky_factor(const double* A, int lda, int n, double* L);

// x = L^-1 b for the n x n lower factor L above (forward substitution).
inline void forward_solve(const double* L, int n, const double* b, double* x) {
  for (int i = 0; i < n; ++i) {
    double v = b[i];
    for (int k = 0; k < i; ++k) v -= L[i + k * n] * x[k];
    x[i] = v / L[i + i * n];
  }
}

}  // namespace glide

#endif  // TIDEWISE_SUBSETS_CHOLESKY_H
