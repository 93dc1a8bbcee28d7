#include "window_fit/window_fit.h"

#include <cmath>

namespace glide {

void GlideLmMatInterceptTRUE::operator()(std::size_t begin, std::size_t end) {
  fit_windows(begin, end, failure, [this](arma::uword i) { fit_window(i); });
}

void GlideLmMatInterceptTRUE::mark_unfitted(arma::uword i) {
  coefficients.row(i).fill(NA_REAL);
  r_squared[i] = NA_REAL;
  std_error.row(i).fill(NA_REAL);
}

void GlideLmMatInterceptTRUE::fit_window(arma::uword i) {
  const arma::uword p = n_cols - 1;
  // A view of slice i: asking the cube for slice(i) would build and cache a
  // matrix object, which is not safe from several threads.
  const arma::mat C(const_cast<double*>(cross_prod.slice_memptr(i)), n_cols,
                    n_cols, false, true);
  if (C.has_nan()) return mark_unfitted(i);

  const arma::mat S = C.submat(0, 0, p - 1, p - 1);
  const arma::vec s = C.submat(0, p, p - 1, p);
  const arma::vec x_mean = mean_xy.row(i).head(p).t();
  EquilibratedSystem system(S, S.diag() + sum_w[i] * arma::square(x_mean));
  arma::vec b(p, arma::fill::zeros);
  if (!system.solve(s, b)) return mark_unfitted(i);
  if (n_obs[i] < static_cast<double>(n_cols)) return mark_unfitted(i);

  const double y_mean = mean_xy(i, p);
  coefficients(i, 0) = y_mean - arma::dot(x_mean, b);
  coefficients.row(i).tail(p) = b.t();

  const double s_yy = C(p, p);
  const double explained = arma::dot(b, S * b);
  const double rsq =
      r_squared_of(explained, s_yy, s_yy + sum_w[i] * y_mean * y_mean);
  r_squared[i] = rsq;

  const int df = static_cast<int>(n_obs[i] - n_cols);
  if (df <= 0) {
    std_error.row(i).fill(NA_REAL);
    return;
  }

  const arma::mat V = system.inverse();
  const long double sigma2 = residual_variance(s_yy, rsq, df);
  const double q = 1.0 / sum_w[i] + arma::dot(x_mean, V * x_mean);
  std_error(i, 0) = std::sqrt(static_cast<double>(sigma2 * q));
  const double sigma2_d = static_cast<double>(sigma2);
  for (arma::uword k = 1; k <= p; ++k) {
    std_error(i, k) = std::sqrt(V(k - 1, k - 1) * sigma2_d);
  }
}

}  // namespace glide
