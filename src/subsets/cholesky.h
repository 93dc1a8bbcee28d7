#ifndef TIDEWISE_SUBSETS_CHOLESKY_H
#define TIDEWISE_SUBSETS_CHOLESKY_H

// The one Cholesky factorisation of the package: the block steps of the
// trees, the sampler's orders, the window's quick solvability verdict and
// the rolling regression's quick fits (FactoredSystem) factor through it and
// solve on its factor, so that they round alike. The other measures of
// importance solve with these on LAPACK's factor (window_measures.cpp says
// why); EquilibratedSystem's general solves are no Cholesky factorisation.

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

// x = L^-T z for the same factor (back substitution, from the last row up).
inline void back_solve(const double* L, int n, const double* z, double* x) {
  for (int i = n - 1; i >= 0; --i) {
    double v = z[i];
    for (int k = i + 1; k < n; ++k) v -= L[k + i * n] * x[k];
    x[i] = v / L[i + i * n];
  }
}

// M = L^-1 (n x n, column-major, lower triangle written, the upper left as
// it is), so that A^-1 = M' M: (A^-1)_jj is the squared length of column j.
void lower_inverse(const double* L, int n, double* M);

}  // namespace glide

#endif  // TIDEWISE_SUBSETS_CHOLESKY_H
