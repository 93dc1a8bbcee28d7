#include "window_fit/window_fit.h"

#include <cmath>

namespace glide {

bool equilibrating_scale(const arma::mat& S, const arma::vec& norm2,
                         arma::vec& scale) {
  scale.set_size(S.n_rows);
  for (arma::uword j = 0; j < S.n_rows; ++j) {
    // Magnitudes keep D positive, so negative weights scale as before.
    const double squared_norm = std::fabs(norm2[j]);
    if (squared_norm == 0.0 || !std::isfinite(squared_norm) ||
        std::fabs(S(j, j)) <= k_min_rcond * squared_norm) {
      return false;
    }
    scale[j] = power_of_two_scale(squared_norm);
  }
  return true;
}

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
  if (!arma::solve(c, scaled_, scale_ % s, arma::solve_opts::no_approx)) {
    return false;
  }
  // The inverse is needed for the standard errors anyway; with it the
  // reciprocal condition number in the 1-norm is exact rather than estimated.
  scaled_inverse_ =
      arma::solve(scaled_, arma::eye(scaled_.n_rows, scaled_.n_cols));
  rcond_ = 1.0 / (arma::norm(scaled_, 1) * arma::norm(scaled_inverse_, 1));
  if (!(rcond_ >= k_min_rcond)) return false;
  b = scale_ % c;
  return true;
}

arma::mat EquilibratedSystem::inverse() const {
  arma::mat inv = scaled_inverse_;
  inv.each_col() %= scale_;
  inv.each_row() %= scale_.t();
  return inv;
}

}  // namespace glide
