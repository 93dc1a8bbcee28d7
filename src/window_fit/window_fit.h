#ifndef TIDEWISE_WINDOW_FIT_WINDOW_FIT_H
#define TIDEWISE_WINDOW_FIT_WINDOW_FIT_H

#include "run/run.h"

// Armadillo as RcppArmadillo configures it, and Rcpp, without
// RcppArmadillo's conversions between the two, which nothing here uses.
#include <RcppArmadilloForward.h>
#include <Rcpp.h>
#include <RcppParallel/Common.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace glide {

// Solver of the window's normal equations S b = s whose verdict does not
// depend on the units of the regressors: solvability is judged on the
// equilibrated system (D S D) c = D s, and b = D c. D scales regressor j by
// the power of two nearest to 1 / sqrt(norm2_j), norm2_j being its weighted
// sum of squares about the origin: powers of two scale without adding any
// rounding of their own. Without intercept
// norm2_j = S_jj; with intercept S holds centred sums and
// norm2_j = S_jj + sum_w * mean_j^2, so a column that is constant in the
// window (S_jj nothing but rounding against its level) leaves a negligible
// diagonal and is refused like any other collinearity.
class EquilibratedSystem {
 public:
  EquilibratedSystem(const arma::mat& S, const arma::vec& norm2);

  // False when a column has a zero or non-finite scale or is constant up to
  // rounding, or the equilibrated system is singular or too badly
  // conditioned to be told from singular given the rounding of S; no
  // approximate solution is ever used.
  bool solve(const arma::vec& s, arma::vec& b);

  // S^-1 as D (D S D)^-1 D, for a system whose solve succeeded.
  arma::mat inverse() const;

  // The reciprocal condition number of D S D in the 1-norm, as the last
  // successful solve found it.
  double rcond() const { return rcond_; }

 private:
  arma::vec scale_;
  arma::mat scaled_;
  arma::mat scaled_inverse_;
  double rcond_;
  bool usable_;
};

// The entries of S are rounded to double, so the equilibrated system is only
// known to a few units of 2^-52; below this reciprocal condition number it
// cannot be told from a singular one (exact multiples of a column land
// around 1e-16, either side of the solver's own limit of 2^-52).
constexpr double k_min_rcond = 64 * 2.220446049250313e-16;

// A system whose reciprocal condition number is this far above k_min_rcond
// is found solvable by EquilibratedSystem whatever the rounding of the
// inverse it judges on: the 16 covers that rounding many times over.
constexpr double k_clear_rcond = 16 * k_min_rcond;

// The power of two nearest to 1 / sqrt(|squared_norm|): scaling by it adds no
// rounding of its own.
// Read from the bits where the norm is a normal number and the power one too,
// as frexp() and ldexp() would give them; through them otherwise.
inline double power_of_two_scale(double squared_norm) {
  std::uint64_t bits;
  std::memcpy(&bits, &squared_norm, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0 || biased == 0x7ff) {
    int exponent;
    std::frexp(std::fabs(squared_norm), &exponent);
    return std::ldexp(1.0, -(exponent / 2));
  }
  // frexp()'s exponent: the value is m 2^exponent with m in [0.5, 1)
  const int exponent = biased - 1022;
  const std::uint64_t power =
      static_cast<std::uint64_t>(1023 - exponent / 2) << 52;
  double scale;
  std::memcpy(&scale, &power, sizeof scale);
  return scale;
}

// The diagonal of D above, powers of two; false when a column has a zero or
// non-finite scale or is constant up to rounding, which no solve can mend.
bool equilibrating_scale(const arma::mat& S, const arma::vec& norm2,
                         arma::vec& scale);
// The same for S given as p x p doubles, column-major; element k of S, norm2
// and scale at k * stride (four windows side by side: stride 4).
bool equilibrating_scale(const double* S, int p, const double* norm2,
                         double* scale, std::size_t stride = 1);

// The residual variance s_yy (1 - R^2) / df of a window. An exact fit can
// round R-squared a few units above 1; its residual variance is zero, not
// negative.
inline long double residual_variance(double s_yy, double r_squared, int df) {
  const long double sigma2 = static_cast<long double>(s_yy) * (1.0 - r_squared) / df;
  return sigma2 < 0.0L ? 0.0L : sigma2;
}

// Where the results of one window go: its cells in column-major arrays of
// `stride` rows, the coefficients (intercept first, with one) and standard
// errors one column apart, and its R-squared.
struct FitRow {
  double* coefficients;
  double* std_error;
  double* r_squared;
  std::size_t stride;

  double& coefficient(arma::uword k) const { return coefficients[k * stride]; }
  double& error(arma::uword k) const { return std_error[k * stride]; }
  // Every cell NA: the window cannot be fitted.
  void mark_unfitted(arma::uword n_coefficients) const;
  // Every cell zero, as a new result starts.
  void clear(arma::uword n_coefficients) const {
    for (arma::uword k = 0; k < n_coefficients; ++k) {
      coefficient(k) = 0.0;
      error(k) = 0.0;
    }
    *r_squared = 0.0;
  }
  void errors_na(arma::uword n_coefficients) const;
};

// One window's fit from its (p + 1) x (p + 1) statistics C (regressors, then
// the response), through EquilibratedSystem and Armadillo's solvers: the
// steps every fit was once made of, and which decide the windows whose
// system is too close to singular for a quicker verdict. With intercept C is
// centred and x_mean, y_mean are the window's means; without, C is about
// zero.
void fit_window_intercept(const arma::mat& C, double n_obs, double sum_w,
                          const arma::vec& x_mean, double y_mean,
                          const FitRow& out);
void fit_window_origin(const arma::mat& C, double n_obs, const FitRow& out);
// A single regressor through the origin: the scalar problem y / x, from
// s_xx, s_xy and s_yy; has_nan when any of them, as reported, is NaN.
void fit_window_scalar(double s_xx, double s_xy, double s_yy, bool has_nan,
                       double n_obs, const FitRow& out);

// What a factored system keeps for each of its `windows` windows (elements
// interleaved where there are several): the equilibrating scale, the scaled
// system, its Cholesky factor and the factor's inverse, the diagonal of the
// system's inverse, and room to work.
struct FactorStore {
  FactorStore(int p, int windows);
  std::vector<double> scale;
  std::vector<double> scaled;
  std::vector<double> factor;
  std::vector<double> factor_inverse;
  std::vector<double> inverse_diagonal;
  std::vector<double> work;
};

// What a quick look at a window's system decides.
enum class Verdict { unfitted, solvable, unclear };

// The window's regressor system S (p x p) factored once for all the
// responses that share it, on the same equilibration as EquilibratedSystem:
// A = D S D = L L' by Cholesky. Solvable only when A's reciprocal condition
// number is, by a bound taken from L^-1, far enough above the limit of
// EquilibratedSystem that its verdict cannot differ; unfitted when a column
// is constant or has no scale, as there; otherwise unclear, and the window
// takes EquilibratedSystem's exact steps. Holds its own workspace: one per
// thread, nothing allocated per window.
class FactoredSystem {
 public:
  explicit FactoredSystem(int p);

  // S column-major (full), norm2 as for EquilibratedSystem.
  Verdict factor(const double* S, const double* norm2);

  // b = S^-1 s, for a system factor() found solvable.
  void solve(const double* s, double* b);
  // (S^-1)_kk.
  double inverse_diagonal(int k) const { return store_.inverse_diagonal[k]; }
  // v' S^-1 v.
  double inverse_form(const double* v);
  // A lower bound on the reciprocal condition number (1-norm) of the
  // equilibrated system, for a system factor() found solvable.
  double rcond_bound() const { return rcond_bound_; }

 private:
  int p_;
  FactorStore store_;
  double rcond_bound_ = 0.0;
};

// FactoredSystem for four windows at once, one per lane of the processor's
// 256-bit registers (chosen at run time, as the exact walks are; see
// simd_lanes_wanted()). Each lane repeats, operation for operation and in
// the same order, what FactoredSystem does for its window, compiled without
// FMA, so that every lane's factor, solves and inverse are FactoredSystem's
// to the bit. The arrays are interleaved: element k of lane l at 4 k + l,
// with k as FactoredSystem numbers it. Holds its own workspace.
class LaneFactoredSystem {
 public:
  explicit LaneFactoredSystem(int p);

  // True when every lane's system is one FactoredSystem::factor() finds
  // solvable; otherwise nothing that follows may be used. scale: each
  // lane's equilibrating_scale().
  bool factor(const double* S, const double* scale);
  // b = S^-1 s in every lane.
  void solve(const double* s, double* b);
  // v' S^-1 v in every lane, into form[0..3].
  void inverse_form(const double* v, double* form);
  double inverse_diagonal(int k, int lane) const {
    return store_.inverse_diagonal[4 * static_cast<std::size_t>(k) + lane];
  }
  double rcond_bound(int lane) const { return rcond_bound_[lane]; }

  // A fit's sums in every lane, as the scalar fit forms them from the
  // unscaled S and the solution b: x_mean' b (when x_mean is given), S b
  // and b' S b.
  static void fit_sums(const double* S, const double* b, const double* x_mean,
                       int p, double* Sb, double* fitted_mean,
                       double* explained);

 private:
  int p_;
  FactorStore store_;
  double rcond_bound_[4] = {0.0, 0.0, 0.0, 0.0};
};

// Weighted least squares with intercept for every window, from the centred
// window statistics. Row i of the results: coefficients (intercept, then the
// p slopes), R-squared, standard errors; NA where the window cannot be fitted.
class GlideLmMatInterceptTRUE : public RcppParallel::Worker {
 public:
  GlideLmMatInterceptTRUE(const arma::cube& cross_prod, int n, int n_rows,
                          int n_cols, int width, const arma::vec& n_obs,
                          const arma::vec& sum_w, const arma::mat& mean_xy,
                          arma::mat& coefficients, arma::vec& r_squared,
                          arma::mat& std_error)
      : cross_prod(cross_prod), n(n), n_rows(n_rows), n_cols(n_cols),
        width(width), n_obs(n_obs), sum_w(sum_w), mean_xy(mean_xy),
        coefficients(coefficients), r_squared(r_squared),
        std_error(std_error) {}

  void operator()(std::size_t begin, std::size_t end);
  void rethrow_if_failed() const { failure.rethrow_if_failed(); }

 private:
  void fit_window(arma::uword i);

  const arma::cube& cross_prod;
  const int n;
  const int n_rows;
  const int n_cols;
  const int width;
  const arma::vec& n_obs;
  const arma::vec& sum_w;
  const arma::mat& mean_xy;
  arma::mat& coefficients;
  arma::vec& r_squared;
  arma::mat& std_error;
  WorkerFailure failure;
};

// Weighted least squares through the origin, regressors as a matrix (a single
// column included), from the uncentred window statistics.
class GlideLmMatInterceptFALSE : public RcppParallel::Worker {
 public:
  GlideLmMatInterceptFALSE(const arma::cube& cross_prod, int n, int n_rows,
                           int n_cols, int width, const arma::vec& n_obs,
                           const arma::vec& sum_w, arma::mat& coefficients,
                           arma::vec& r_squared, arma::mat& std_error)
      : cross_prod(cross_prod), n(n), n_rows(n_rows), n_cols(n_cols),
        width(width), n_obs(n_obs), sum_w(sum_w), coefficients(coefficients),
        r_squared(r_squared), std_error(std_error) {}

  void operator()(std::size_t begin, std::size_t end);
  void rethrow_if_failed() const { failure.rethrow_if_failed(); }

 private:
  void fit_window(arma::uword i);

  const arma::cube& cross_prod;
  const int n;
  const int n_rows;
  const int n_cols;
  const int width;
  const arma::vec& n_obs;
  const arma::vec& sum_w;
  arma::mat& coefficients;
  arma::vec& r_squared;
  arma::mat& std_error;
  WorkerFailure failure;
};

// Weighted least squares through the origin on a single regressor given as a
// vector: every window is a scalar problem, solved without a matrix inverse.
class GlideLmVecInterceptFALSE : public RcppParallel::Worker {
 public:
  GlideLmVecInterceptFALSE(const arma::cube& cross_prod, int n, int n_rows,
                           int width, const arma::vec& n_obs,
                           const arma::vec& sum_w, arma::vec& coefficients,
                           arma::vec& r_squared, arma::vec& std_error)
      : cross_prod(cross_prod), n(n), n_rows(n_rows), width(width),
        n_obs(n_obs), sum_w(sum_w), coefficients(coefficients),
        r_squared(r_squared), std_error(std_error) {}

  void operator()(std::size_t begin, std::size_t end);

 private:
  void fit_window(arma::uword i);

  const arma::cube& cross_prod;
  const int n;
  const int n_rows;
  const int width;
  const arma::vec& n_obs;
  const arma::vec& sum_w;
  arma::vec& coefficients;
  arma::vec& r_squared;
  arma::vec& std_error;
};

// A response varies in a window when its sum of squares (centred, with an
// intercept) is more than rounding against its sum of squares about zero,
// `level_ss`: the rule the regressors follow, so that neither the units of
// the response nor the scale of the weights decide whether a window is
// fitted. A response that is zero throughout has nothing to explain either.
inline bool response_varies(double s_yy, double level_ss) {
  return std::isfinite(s_yy) && s_yy > k_min_rcond * std::fabs(level_ss);
}

// R-squared as the explained share of the response's sum of squares, the
// quotient taken in extended precision; NA without response variation.
inline double r_squared_of(double explained, double s_yy, double level_ss) {
  if (!response_varies(s_yy, level_ss)) return NA_REAL;
  return static_cast<double>(static_cast<long double>(explained) /
                             static_cast<long double>(s_yy));
}

// Fits the windows [begin, end) in order. Runs on a worker thread, so a
// failure is recorded for the R thread instead of being thrown.
template <typename FitWindow>
void fit_windows(std::size_t begin, std::size_t end, WorkerFailure& failure,
                 FitWindow fit_window) noexcept {
  try {
    for (std::size_t i = begin; i < end; ++i) {
      if (stop_requested()) return;
      fit_window(static_cast<arma::uword>(i));
    }
  } catch (const std::exception& e) {
    failure.record(e);
  } catch (...) {
    failure.record("c++ exception (unknown reason)");
  }
}

}  // namespace glide

#endif  // TIDEWISE_WINDOW_FIT_WINDOW_FIT_H
