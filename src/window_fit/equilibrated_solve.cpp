#include "window_fit/window_fit.h"

#include <cmath>

namespace glide {

EquilibratedSystem::EquilibratedSystem(const arma::mat& S)
    : scale_(S.n_rows), usable_(true) {
  for (arma::uword j = 0; j < S.n_rows; ++j) {
    // The magnitude keeps D positive, so negative weights scale as before.
    const double diagonal = std::fabs(S(j, j));
    if (diagonal == 0.0 || !std::isfinite(diagonal)) {
      usable_ = false;
      return;
    }
    scale_[j] = 1.0 / std::sqrt(diagonal);
  }
  scaled_ = S;
  scaled_.each_col() %= scale_;
  scaled_.each_row() %= scale_.t();
}

bool EquilibratedSystem::solve(const arma::vec& s, arma::vec& b) const {
  if (!usable_) return false;
  arma::vec c;
  if (!arma::solve(c, scaled_, scale_ % s, arma::solve_opts::no_approx)) {
    return false;
  }
  b = scale_ % c;
  return true;
}

arma::mat EquilibratedSystem::inverse() const {
  arma::mat inv = arma::solve(scaled_, arma::eye(scaled_.n_rows, scaled_.n_cols));
  inv.each_col() %= scale_;
  inv.each_row() %= scale_.t();
  return inv;
}

void WorkerFailure::record(const char* what) noexcept {
  bool expected = false;
  if (!failed_.compare_exchange_strong(expected, true)) return;
  try {
    message_ = what;
  } catch (...) {
    // The flag alone still fails the call.
  }
}

void WorkerFailure::rethrow_if_failed() const {
  if (failed_.load()) Rcpp::stop(message_);
}

}  // namespace glide
