#include "measures/window_measures.h"

#include "subsets/cholesky.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

// LAPACK's dsyevr, declared here rather than through R_ext/Lapack.h, whose
// declarations of other routines clash with Armadillo's own. The three
// trailing lengths are those of the character arguments, which Fortran
// takes as hidden arguments.
extern "C" void F77_NAME(dsyevr)(
    const char* jobz, const char* range, const char* uplo, const int* n,
    double* a, const int* lda, const double* vl, const double* vu,
    const int* il, const int* iu, const double* abstol, int* m, double* w,
    double* z, const int* ldz, int* isuppz, double* work, const int* lwork,
    int* iwork, const int* liwork, int* info, std::size_t jobz_length,
    std::size_t range_length, std::size_t uplo_length);

namespace glide {

namespace {

bool wants(const std::vector<Measure>& measures, Measure measure) {
  return std::find(measures.begin(), measures.end(), measure) != measures.end();
}

// The squared length of L^-1 v for the n x n lower factor L, with work for
// n values.
double solved_square(const double* L, int n, const double* v, double* work) {
  forward_solve(L, n, v, work);
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += work[k] * work[k];
  return sum;
}

// dsyevr for every eigenvalue and eigenvector of the symmetric m x m matrix
// a (its lower triangle, overwritten); lwork = liwork = -1 asks for the
// workspace sizes instead, in work[0] and iwork[0]. Returns how many
// eigenvalues it found, or -1 when it fails.
int lapack_eigen(int m, double* a, double* values, double* vectors,
                 int* support, double* work, int lwork, int* iwork,
                 int liwork) {
  // abstol 0: LAPACK's own tolerance, as R's eigen() takes it
  const double none = 0.0;
  const int no_index = 0;
  int n_found = 0;
  int info = 0;
  // clang-format off
  F77_CALL(dsyevr)("V", "A", "L", &m, a, &m, &none, &none, &no_index,
                   &no_index, &none, &n_found, values, vectors, &m, support,
                   work, &lwork, iwork, &liwork, &info, 1, 1, 1);
  // clang-format on
  return info == 0 ? n_found : -1;
}

}  // namespace

// LAPACK's dsyevr (relatively robust representations) finds every
// eigenvector of a symmetric matrix faster than the divide-and-conquer
// solver Armadillo calls, the largest share of a window's cost for car and
// genizi. Its workspace is sized once, for m x m.
WindowMeasures::SymmetricEigen::SymmetricEigen(int m)
    : m_(m), support_(2 * static_cast<std::size_t>(std::max(m, 1))) {
  if (m == 0) return;
  double work_size = 0.0;
  int iwork_size = 0;
  std::vector<double> a(1);
  std::vector<double> values(m);
  std::vector<double> vectors(1);
  lapack_eigen(m, a.data(), values.data(), vectors.data(), support_.data(),
               &work_size, -1, &iwork_size, -1);
  work_.resize(std::max(1, static_cast<int>(work_size)));
  iwork_.resize(std::max(1, iwork_size));
}

bool WindowMeasures::SymmetricEigen::decompose(arma::mat& a, arma::vec& values,
                                               arma::mat& vectors) {
  values.set_size(m_);
  vectors.set_size(m_, m_);
  return lapack_eigen(m_, a.memptr(), values.memptr(), vectors.memptr(),
                      support_.data(), work_.data(),
                      static_cast<int>(work_.size()), iwork_.data(),
                      static_cast<int>(iwork_.size())) == m_;
}

WindowMeasures::WindowMeasures(const std::vector<int>& block_sizes,
                               const std::vector<Measure>& measures)
    : size_(block_sizes), offset_(block_sizes.size() + 1, 0),
      measures_(measures), singletons_(true),
      wants_last_(wants(measures, Measure::last)),
      wants_first_(wants(measures, Measure::first)),
      wants_spectral_(wants(measures, Measure::car) ||
                      wants(measures, Measure::genizi)),
      eigen_(0) {
  for (std::size_t k = 0; k < size_.size(); ++k) {
    offset_[k + 1] = offset_[k] + size_[k];
    if (size_[k] != 1) singletons_ = false;
  }
  m_ = offset_.back();
  M_.set_size(m_, m_);
  if (wants_spectral_) {
    eigen_ = SymmetricEigen(m_);
    car_.resize(m_);
    genizi_.resize(m_);
  }
  if (!singletons_) {
    last_factor_.resize(size_.size());
    first_factor_.resize(size_.size());
    last_ok_.assign(size_.size(), 0);
    first_ok_.assign(size_.size(), 0);
  }
  z_.resize(m_);
  b_.resize(m_);
  work_.resize(m_);
}

bool WindowMeasures::prepare(const double* M) {
  for (int j = 0; j < m_; ++j) {
    for (int i = 0; i <= j; ++i) {
      M_(i, j) = M[i + static_cast<std::size_t>(j) * m_];
      M_(j, i) = M_(i, j);
    }
  }
  // LAPACK's factor (dpotrf through Armadillo), not cholesky_factor(): the
  // coefficients M^-1 Y that last, betasq and pratt are made of move by the
  // condition number times any change in the factor's rounding, up to 1e-10
  // of their values in windows with as many columns as rows, and these
  // measures keep the values they have always had. The solves on the
  // factor are the package's own.
  positive_definite_ = arma::chol(factor_, M_, "lower");
  if (!positive_definite_) return false;
  if (wants_last_) prepare_last();
  if (wants_first_ && !singletons_) prepare_first();
  if (wants_spectral_) prepare_spectral();
  return true;
}

// L^-1, whose columns give M^-1 = L^-T L^-1 block by block: (M^-1)_jj is
// the squared length of column j of L^-1.
void WindowMeasures::prepare_last() {
  last_ready_ = arma::inv(inverse_, arma::trimatl(factor_));
  if (!last_ready_) return;
  if (singletons_) {
    inverse_diagonal_ = arma::sum(arma::square(inverse_), 0).t();
    return;
  }
  for (int g = 0; g < n_players(); ++g) {
    const arma::mat columns =
        inverse_.cols(offset_[g], offset_[g] + size_[g] - 1);
    last_ok_[g] =
        arma::chol(last_factor_[g], arma::mat(columns.t() * columns), "lower");
  }
}

void WindowMeasures::prepare_first() {
  for (int g = 0; g < n_players(); ++g) {
    const int first = offset_[g];
    const int last = first + size_[g] - 1;
    first_ok_[g] =
        arma::chol(first_factor_[g],
                   arma::mat(M_.submat(first, first, last, last)), "lower");
  }
}

// The eigen-decomposition of the correlation matrix gives both of its
// symmetric roots; it is worked out in the units of the correlations, where
// the eigenvalues sit around 1 whatever the columns' scales.
void WindowMeasures::prepare_spectral() {
  sd_ = arma::sqrt(M_.diag());
  correlation_ = M_;
  correlation_.each_col() /= sd_;
  correlation_.each_row() /= sd_.t();
  spectral_ok_ =
      eigen_.decompose(correlation_, lambda_, vectors_) && lambda_.min() > 0.0;
  if (!spectral_ok_) return;
  const arma::mat scaled = vectors_.each_row() % arma::sqrt(lambda_).t();
  root_squared_ = arma::square(scaled * vectors_.t());
  inv_root_lambda_ = 1.0 / arma::sqrt(lambda_);
}

// b = M^-1 Y through the factor, and the explained sum of squares Y' b as
// the squared length of L^-1 Y.
void WindowMeasures::solve_response(const double* Y, long double* explained) {
  const double* L = factor_.memptr();
  forward_solve(L, m_, Y, z_.data());
  long double sum = 0.0L;
  for (int k = 0; k < m_; ++k) {
    sum += static_cast<long double>(z_[k]) * z_[k];
  }
  *explained = sum;
  back_solve(L, m_, z_.data(), b_.data());
}

// What R-squared loses, times syy, when player k leaves last.
double WindowMeasures::last_of(int k) {
  if (!last_ready_) return NA_REAL;
  if (singletons_) return b_[k] * b_[k] / inverse_diagonal_[k];
  if (!last_ok_[k]) return NA_REAL;
  return solved_square(last_factor_[k].memptr(), size_[k],
                       b_.data() + offset_[k], work_.data());
}

// The sum of squares player k explains alone.
double WindowMeasures::first_of(int k, const double* Y) {
  if (singletons_) return Y[k] * Y[k] / M_(k, k);
  if (!first_ok_[k]) return NA_REAL;
  return solved_square(first_factor_[k].memptr(), size_[k], Y + offset_[k],
                       work_.data());
}

// w = R^-1/2 u with u_j = Y_j / sd_j, the response's correlations times
// sqrt(syy): car_j = w_j^2 and genizi_j = sum_k (R^1/2)_jk^2 w_k^2, both
// still times syy.
void WindowMeasures::spectral_values(const double* Y, double* car,
                                     double* genizi) {
  if (!spectral_ok_) {
    std::fill(car, car + m_, NA_REAL);
    std::fill(genizi, genizi + m_, NA_REAL);
    return;
  }
  arma::vec u(m_);
  for (int j = 0; j < m_; ++j) u[j] = Y[j] / sd_[j];
  rotated_ = vectors_.t() * u;
  rotated_ %= inv_root_lambda_;
  const arma::vec w = vectors_ * rotated_;
  const arma::vec w2 = arma::square(w);
  const arma::vec spread = root_squared_ * w2;
  for (int j = 0; j < m_; ++j) {
    car[j] = w2[j];
    genizi[j] = spread[j];
  }
}

void WindowMeasures::compute(const double* Y, double syy, double* values,
                             long double* explained) {
  const int P = n_players();
  if (!positive_definite_) {
    std::fill(values, values + n_values(), NA_REAL);
    arma::vec b;
    const arma::vec y(const_cast<double*>(Y), m_, false, true);
    *explained = arma::solve(b, M_, y, arma::solve_opts::no_approx)
                     ? static_cast<long double>(arma::dot(y, b))
                     : std::numeric_limits<long double>::quiet_NaN();
    return;
  }
  solve_response(Y, explained);
  if (wants_spectral_) spectral_values(Y, car_.data(), genizi_.data());
  // Every measure is a sum of squares; R-squared's share of it is the
  // quotient by syy, taken in extended precision as R-squared's is.
  const long double total = syy;
  for (std::size_t k = 0; k < measures_.size(); ++k) {
    double* out = values + k * P;
    for (int j = 0; j < P; ++j) {
      double v = NA_REAL;
      switch (measures_[k]) {
        case Measure::last:
          v = last_of(j);
          break;
        case Measure::first:
          v = first_of(j, Y);
          break;
        case Measure::betasq:
          v = b_[j] * b_[j] * M_(j, j);
          break;
        case Measure::pratt:
          v = b_[j] * Y[j];
          break;
        case Measure::car:
          v = car_[j];
          break;
        case Measure::genizi:
          v = genizi_[j];
          break;
      }
      out[j] = std::isnan(v) ? NA_REAL : static_cast<double>(v / total);
    }
    // A window has a measure for every player or for none, as it has a
    // split: an NA window is NA in every column.
    if (std::any_of(out, out + P, [](double v) { return std::isnan(v); })) {
      std::fill(out, out + P, NA_REAL);
    }
  }
}

}  // namespace glide
