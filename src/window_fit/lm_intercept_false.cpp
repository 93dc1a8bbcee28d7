#include "window_fit/window_fit.h"

#include <cmath>

namespace glide {

void GlideLmMatInterceptFALSE::operator()(std::size_t begin, std::size_t end) {
  fit_windows(begin, end, failure, [this](arma::uword i) { fit_window(i); });
}

void GlideLmMatInterceptFALSE::mark_unfitted(arma::uword i) {
  coefficients.row(i).fill(NA_REAL);
  r_squared[i] = NA_REAL;
  std_error.row(i).fill(NA_REAL);
}

void GlideLmMatInterceptFALSE::fit_window(arma::uword i) {
  const arma::uword p = n_cols - 1;
  // A view of slice i: asking the cube for slice(i) would build and cache a
  // matrix object, which is not safe from several threads.
  const arma::mat C(const_cast<double*>(cross_prod.slice_memptr(i)), n_cols,
                    n_cols, false, true);
  if (C.has_nan()) return mark_unfitted(i);

  const arma::mat S = C.submat(0, 0, p - 1, p - 1);
  const arma::vec s = C.submat(0, p, p - 1, p);
  EquilibratedSystem system(S, S.diag());
  arma::vec b(p, arma::fill::zeros);
  if (!system.solve(s, b)) return mark_unfitted(i);
  if (n_obs[i] < static_cast<double>(p)) return mark_unfitted(i);

  coefficients.row(i) = b.t();

  const double s_yy = C(p, p);
  const double explained = arma::dot(b, S * b);
  const double rsq = r_squared_of(explained, s_yy, s_yy);
  r_squared[i] = rsq;

  const int df = static_cast<int>((n_obs[i] - n_cols) + 1);
  if (df <= 0) {
    std_error.row(i).fill(NA_REAL);
    return;
  }

  const arma::mat V = system.inverse();
  const double sigma2_d = static_cast<double>(residual_variance(s_yy, rsq, df));
  for (arma::uword k = 0; k < p; ++k) {
    std_error(i, k) = std::sqrt(V(k, k) * sigma2_d);
  }
}

void GlideLmVecInterceptFALSE::operator()(std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    fit_window(static_cast<arma::uword>(i));
  }
}

void GlideLmVecInterceptFALSE::fit_window(arma::uword i) {
  const double* C = cross_prod.slice_memptr(i);
  const double s_xx = C[0];
  const double s_xy = C[2];  // row 0, column 1 (column-major)
  const double s_yy = C[3];
  const bool has_nan = std::isnan(C[0]) || std::isnan(C[1]) ||
                       std::isnan(C[2]) || std::isnan(C[3]);
  // The 1 x 1 system is singular exactly when s_xx is zero; the scalar case
  // needs no equilibration, its conditioning does not depend on units.
  if (has_nan || s_xx == 0.0 || !std::isfinite(s_xx) || n_obs[i] < 1.0) {
    coefficients[i] = NA_REAL;
    r_squared[i] = NA_REAL;
    std_error[i] = NA_REAL;
    return;
  }

  const double b = s_xy / s_xx;
  coefficients[i] = b;

  const double explained = b * s_xx * b;
  const double rsq = r_squared_of(explained, s_yy, s_yy);
  r_squared[i] = rsq;

  const int df = static_cast<int>((n_obs[i] - 2) + 1);
  if (df <= 0) {
    std_error[i] = NA_REAL;
    return;
  }
  const long double variance = residual_variance(s_yy, rsq, df) *
                               (1.0L / static_cast<long double>(s_xx));
  std_error[i] = std::sqrt(static_cast<double>(variance));
}

}  // namespace glide
