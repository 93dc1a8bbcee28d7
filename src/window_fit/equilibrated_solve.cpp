/*
 * Solves a window's p x p system S b = s through the scaled matrix A = D S D, with D the diagonal
 * of scales from equilibrating_scale(). EquilibratedSystem goes through Armadillo and forms the
 * inverse of A, so its reciprocal condition number is exact. FactoredSystem takes a Cholesky
 * factor and only bounds that number from below, answering unclear where the bound cannot settle
 * the matter. Its solve() and inverse_form() read what the last factor() left in store_ and share
 * one work array.
 */
#include "window_fit/window_fit.h"

#include "subsets/cholesky.h"

#include <algorithm>
#include <cmath>

namespace glide {

// The stride lets one window be read out of interleaved arrays: with p = 3 and stride 4, S(1, 1)
// is at (1 + 3) * 4 = 16. On false, the scales of the columns before the failing one are already
// written.
bool equilibrating_scale(const double* S, int p, const double* norm2,
                         double* scale, std::size_t stride) {
  for (int j = 0; j < p; ++j) {
    // Magnitudes keep D positive, so negative weights scale as before.
    const double squared_norm = std::fabs(norm2[j * stride]);
    const double diagonal = S[(j + static_cast<std::size_t>(j) * p) * stride];
    // Relative to the squared norm, the test ignores a column's units: a column times 10
    // multiplies both sides by 100.
    if (squared_norm == 0.0 || !std::isfinite(squared_norm) ||
        std::fabs(diagonal) <= k_min_rcond * squared_norm) {
      return false;
    }
    scale[j * stride] = power_of_two_scale(squared_norm);
  }
  return true;
}

bool equilibrating_scale(const arma::mat& S, const arma::vec& norm2,
                         arma::vec& scale) {
  scale.set_size(S.n_rows);
  return equilibrating_scale(S.memptr(), static_cast<int>(S.n_rows),
                             norm2.memptr(), scale.memptr());
}

// scale_ is filled by the initialiser of usable_, so the class must declare it before usable_.
EquilibratedSystem::EquilibratedSystem(const arma::mat& S,
                                       const arma::vec& norm2)
    : rcond_(0.0), usable_(equilibrating_scale(S, norm2, scale_)) {
  if (!usable_) return;
  scaled_ = S;
  scaled_.each_col() %= scale_;
  scaled_.each_row() %= scale_.t();
}

bool EquilibratedSystem::solve(const arma::vec& s, arma::vec& b) {
  if (!usable_) return false;
  arma::vec c;
  // no_approx makes a singular system fail here instead of yielding an approximate solution.
  if (!arma::solve(c, scaled_, scale_ % s, arma::solve_opts::no_approx)) {
    return false;
  }
  // The inverse is needed for the standard errors anyway; with it the
  // reciprocal condition number in the 1-norm is exact rather than estimated.
  scaled_inverse_ =
      arma::solve(scaled_, arma::eye(scaled_.n_rows, scaled_.n_cols));
  rcond_ = 1.0 / (arma::norm(scaled_, 1) * arma::norm(scaled_inverse_, 1));
  // Negated so that a NaN is refused too; b is still untouched at this point.
  if (!(rcond_ >= k_min_rcond)) return false;
  b = scale_ % c;
  return true;
}

// S^-1 = D A^-1 D, from the inverse that solve() stored, so solve() must have succeeded first.
arma::mat EquilibratedSystem::inverse() const {
  arma::mat inv = scaled_inverse_;
  inv.each_col() %= scale_;
  inv.each_row() %= scale_.t();
  return inv;
}

FactorStore::FactorStore(int p, int windows)
    : scale(static_cast<std::size_t>(windows) * p),
      scaled(static_cast<std::size_t>(windows) * p * p),
      factor(scaled.size()), factor_inverse(scaled.size()),
      inverse_diagonal(scale.size()), work(scale.size()) {}

FactoredSystem::FactoredSystem(int p) : p_(p), store_(p, 1) {}

Verdict FactoredSystem::factor(const double* S, const double* norm2) {
  const int p = p_;
  double* scale = store_.scale.data();
  if (!equilibrating_scale(S, p, norm2, scale)) return Verdict::unfitted;
  double* A = store_.scaled.data();
  double norm_a = 0.0;
  for (int a = 0; a < p; ++a) {
    double column = 0.0;
    for (int c = 0; c < p; ++c) {
      // LaneFactoredSystem::factor() multiplies in this same order; another could round
      // differently.
      A[c + a * p] = S[c + a * p] * scale[c] * scale[a];
      column += std::fabs(A[c + a * p]);
    }
    norm_a = std::max(norm_a, column);
  }
  double* L = store_.factor.data();
  if (!cholesky_factor(A, p, p, L)) return Verdict::unclear;

  double* M = store_.factor_inverse.data();
  lower_inverse(L, p, M);
  // A^-1 = L^-T L^-1: its diagonal holds the squared norms of the columns of
  // L^-1, and ||A^-1||_1 <= sqrt(p) ||A^-1||_2 <= sqrt(p) ||L^-1||_F^2, which
  // bounds the reciprocal condition number from below without forming A^-1.
  double frobenius = 0.0;
  for (int k = 0; k < p; ++k) {
    double column = 0.0;
    for (int i = k; i < p; ++i) column += M[i + k * p] * M[i + k * p];
    store_.inverse_diagonal[k] = column * scale[k] * scale[k];
    frobenius += column;
  }
  const double rcond_bound =
      1.0 / (norm_a * std::sqrt(static_cast<double>(p)) * frobenius);
  rcond_bound_ = rcond_bound;
  // A low bound does not prove A ill-conditioned, hence unclear rather than unfitted; a NaN bound
  // also lands there.
  return rcond_bound >= k_clear_rcond ? Verdict::solvable : Verdict::unclear;
}

// Solves A c = D s, then b = D c; b holds the scaled right-hand side in between.
void FactoredSystem::solve(const double* s, double* b) {
  const int p = p_;
  const double* L = store_.factor.data();
  double* y = store_.work.data();
  for (int i = 0; i < p; ++i) b[i] = s[i] * store_.scale[i];
  forward_solve(L, p, b, y);
  back_solve(L, p, y, b);
  for (int i = 0; i < p; ++i) b[i] *= store_.scale[i];
}

// Gives v' S^-1 v as a sum of squares, so rounding cannot make it negative.
double FactoredSystem::inverse_form(const double* v) {
  const int p = p_;
  double* t = store_.work.data();
  const double* M = store_.factor_inverse.data();
  // ||L^-1 D v||^2
  for (int i = 0; i < p; ++i) t[i] = v[i] * store_.scale[i];
  double sum = 0.0;
  for (int i = 0; i < p; ++i) {
    double u = 0.0;
    for (int k = 0; k <= i; ++k) u += M[i + k * p] * t[k];
    sum += u * u;
  }
  return sum;
}

}  // namespace glide
