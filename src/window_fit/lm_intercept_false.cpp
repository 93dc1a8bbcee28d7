/*
 * Fits each window's weighted regression through the origin from its slice of cross-products, as a
 * matrix system or, for a single regressor, by plain division. The workers walk a range of
 * windows, point a FitRow at row i of the shared result arrays and hand both to the solver. A
 * window writes just its own row, so disjoint ranges do not collide.
 */
#include "window_fit/window_fit.h"

#include <cmath>

namespace glide {

// NaN input, a refused solve or fewer observations than p turns the whole row NA; solve() must
// succeed before inverse() is used.
void fit_window_origin(const arma::mat& C, double n_obs, const FitRow& out) {
  const arma::uword p = C.n_rows - 1;
  const arma::uword n_cols = p + 1;
  if (C.has_nan()) return out.mark_unfitted(p);

  const arma::mat S = C.submat(0, 0, p - 1, p - 1);
  const arma::vec s = C.submat(0, p, p - 1, p);
  EquilibratedSystem system(S, S.diag());
  arma::vec b(p, arma::fill::zeros);
  if (!system.solve(s, b)) return out.mark_unfitted(p);
  if (n_obs < static_cast<double>(p)) return out.mark_unfitted(p);

  for (arma::uword k = 0; k < p; ++k) out.coefficient(k) = b[k];

  const double s_yy = C(p, p);
  const double explained = arma::dot(b, S * b);
  // About zero, s_yy is its own level, so R-squared needs only a finite, positive s_yy.
  const double rsq = r_squared_of(explained, s_yy, s_yy);
  *out.r_squared = rsq;

  // Equals n_obs - p: with p = 2 and n_obs = 2, df is 0, so coefficients and R-squared stay while
  // the errors become NA.
  const int df = static_cast<int>((n_obs - n_cols) + 1);
  if (df <= 0) return out.errors_na(p);

  const arma::mat V = system.inverse();
  const double sigma2_d = static_cast<double>(residual_variance(s_yy, rsq, df));
  for (arma::uword k = 0; k < p; ++k) {
    out.error(k) = std::sqrt(V(k, k) * sigma2_d);
  }
}

void fit_window_scalar(double s_xx, double s_xy, double s_yy, bool has_nan,
                       double n_obs, const FitRow& out) {
  // The 1 x 1 system is singular exactly when s_xx is zero; the scalar case
  // needs no equilibration, its conditioning does not depend on units.
  if (has_nan || s_xx == 0.0 || !std::isfinite(s_xx) || n_obs < 1.0) {
    return out.mark_unfitted(1);
  }

  const double b = s_xy / s_xx;
  out.coefficient(0) = b;

  const double explained = b * s_xx * b;
  const double rsq = r_squared_of(explained, s_yy, s_yy);
  *out.r_squared = rsq;

  // One observation gives df = 0: the slope is kept, its error is NA.
  const int df = static_cast<int>((n_obs - 2) + 1);
  if (df <= 0) return out.errors_na(1);
  const long double variance = residual_variance(s_yy, rsq, df) *
                               (1.0L / static_cast<long double>(s_xx));
  out.error(0) = std::sqrt(static_cast<double>(variance));
}

void GlideLmMatInterceptFALSE::operator()(std::size_t begin, std::size_t end) {
  fit_windows(begin, end, failure, [this](arma::uword i) { fit_window(i); });
}

void GlideLmMatInterceptFALSE::fit_window(arma::uword i) {
  // A view of slice i: asking the cube for slice(i) would build and cache a
  // matrix object, which is not safe from several threads.
  const arma::mat C(const_cast<double*>(cross_prod.slice_memptr(i)), n_cols,
                    n_cols, false, true);
  // Coefficient k lies at i + k * n_rows: with 100 windows, i = 3 and k = 2 reach element 203.
  const FitRow out{coefficients.memptr() + i, std_error.memptr() + i,
                   r_squared.memptr() + i, coefficients.n_rows};
  fit_window_origin(C, n_obs[i], out);
}

void GlideLmVecInterceptFALSE::operator()(std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    fit_window(static_cast<arma::uword>(i));
  }
}

void GlideLmVecInterceptFALSE::fit_window(arma::uword i) {
  const double* C = cross_prod.slice_memptr(i);
  // A NaN in either off-diagonal cell rejects the window, though only C[2] is passed on.
  const bool has_nan = std::isnan(C[0]) || std::isnan(C[1]) ||
                       std::isnan(C[2]) || std::isnan(C[3]);
  // C[2] is row 0, column 1 (column-major)
  const FitRow out{coefficients.memptr() + i, std_error.memptr() + i,
                   r_squared.memptr() + i, coefficients.n_elem};
  fit_window_scalar(C[0], C[2], C[3], has_nan, n_obs[i], out);
}

}  // namespace glide
