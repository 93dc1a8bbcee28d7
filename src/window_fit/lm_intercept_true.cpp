/*
 * Fits each window's weighted regression with intercept from centred cross-products, and defines
 * the NA-filling FitRow methods that the origin fits also call. Slopes come from the centred
 * system; the window's means then restore the intercept and its error. The worker gathers a
 * window's slice, means and weight sum before calling the solver.
 */
#include "window_fit/window_fit.h"

#include <cmath>

namespace glide {

void FitRow::mark_unfitted(arma::uword n_coefficients) const {
  for (arma::uword k = 0; k < n_coefficients; ++k) coefficient(k) = NA_REAL;
  *r_squared = NA_REAL;
  errors_na(n_coefficients);
}

void FitRow::errors_na(arma::uword n_coefficients) const {
  for (arma::uword k = 0; k < n_coefficients; ++k) error(k) = NA_REAL;
}

void fit_window_intercept(const arma::mat& C, double n_obs, double sum_w,
                          const arma::vec& x_mean, double y_mean,
                          const FitRow& out) {
  const arma::uword p = C.n_rows - 1;
  const arma::uword n_cols = p + 1;
  if (C.has_nan()) return out.mark_unfitted(n_cols);

  const arma::mat S = C.submat(0, 0, p - 1, p - 1);
  const arma::vec s = C.submat(0, p, p - 1, p);
  // Norms are about the origin: a column constant at 5 with sum_w = 10 has S_jj near 0 against
  // 250, so solve() refuses it.
  EquilibratedSystem system(S, S.diag() + sum_w * arma::square(x_mean));
  arma::vec b(p, arma::fill::zeros);
  if (!system.solve(s, b)) return out.mark_unfitted(n_cols);
  if (n_obs < static_cast<double>(n_cols)) return out.mark_unfitted(n_cols);

  out.coefficient(0) = y_mean - arma::dot(x_mean, b);
  for (arma::uword k = 1; k <= p; ++k) out.coefficient(k) = b[k - 1];

  const double s_yy = C(p, p);
  const double explained = arma::dot(b, S * b);
  // The level adds back sum_w * y_mean^2, so a response constant up to rounding gets NA instead of
  // a ratio of rounding errors.
  const double rsq =
      r_squared_of(explained, s_yy, s_yy + sum_w * y_mean * y_mean);
  *out.r_squared = rsq;

  // n_cols counts the intercept: p = 2 with n_obs = 3 leaves df = 0, hence NA errors beside valid
  // coefficients.
  const int df = static_cast<int>(n_obs - n_cols);
  if (df <= 0) return out.errors_na(n_cols);

  const arma::mat V = system.inverse();
  const long double sigma2 = residual_variance(s_yy, rsq, df);
  // Variance of the intercept over sigma2: the response mean's share plus the slopes' uncertainty
  // carried to x_mean.
  const double q = 1.0 / sum_w + arma::dot(x_mean, V * x_mean);
  out.error(0) = std::sqrt(static_cast<double>(sigma2 * q));
  const double sigma2_d = static_cast<double>(sigma2);
  for (arma::uword k = 1; k <= p; ++k) {
    out.error(k) = std::sqrt(V(k - 1, k - 1) * sigma2_d);
  }
}

void GlideLmMatInterceptTRUE::operator()(std::size_t begin, std::size_t end) {
  fit_windows(begin, end, failure, [this](arma::uword i) { fit_window(i); });
}

void GlideLmMatInterceptTRUE::fit_window(arma::uword i) {
  const arma::uword p = n_cols - 1;
  // A view of slice i: asking the cube for slice(i) would build and cache a
  // matrix object, which is not safe from several threads.
  const arma::mat C(const_cast<double*>(cross_prod.slice_memptr(i)), n_cols,
                    n_cols, false, true);
  // Row i holds the p regressor means, then the response mean at column p.
  const arma::vec x_mean = mean_xy.row(i).head(p).t();
  const FitRow out{coefficients.memptr() + i, std_error.memptr() + i,
                   r_squared.memptr() + i, coefficients.n_rows};
  fit_window_intercept(C, n_obs[i], sum_w[i], x_mean, mean_xy(i, p), out);
}

}  // namespace glide
