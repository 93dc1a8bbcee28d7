#include "measures/window_measures.h"

#include "subsets/cholesky.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace glide {

namespace {

bool wants(const std::vector<Measure>& measures, Measure measure) {
  return std::find(measures.begin(), measures.end(), measure) !=
         measures.end();
}

// x = L^-T z for the n x n lower factor L (back substitution).
void back_solve(const double* L, int n, const double* z, double* x) {
  for (int i = n - 1; i >= 0; --i) {
    double v = z[i];
    for (int k = i + 1; k < n; ++k) v -= L[k + i * n] * x[k];
    x[i] = v / L[i + i * n];
  }
}

// The squared length of L^-1 v for the n x n lower factor L, with work for
// n values.
double solved_square(const double* L, int n, const double* v, double* work) {
  forward_solve(L, n, v, work);
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += work[k] * work[k];
  return sum;
}

}  // namespace

WindowMeasures::WindowMeasures(const std::vector<int>& block_sizes,
                               const std::vector<Measure>& measures)
    : size_(block_sizes), offset_(block_sizes.size() + 1, 0),
      measures_(measures), singletons_(true),
      wants_last_(wants(measures, Measure::last)),
      wants_first_(wants(measures, Measure::first)),
      wants_spectral_(wants(measures, Measure::car) ||
                      wants(measures, Measure::genizi)) {
  for (std::size_t k = 0; k < size_.size(); ++k) {
    offset_[k + 1] = offset_[k] + size_[k];
    if (size_[k] != 1) singletons_ = false;
  }
  m_ = offset_.back();
  const std::size_t mm = static_cast<std::size_t>(m_) * m_;
  M_.set_size(m_, m_);
  factor_.resize(mm);
  if (wants_last_) {
    inverse_.resize(mm);
    inverse_diagonal_.resize(m_);
  }
  if (wants_spectral_) {
    car_.resize(m_);
    genizi_.resize(m_);
  }
  if (!singletons_) {
    int largest = 1;
    for (int size : size_) largest = std::max(largest, size);
    block_.resize(static_cast<std::size_t>(largest) * largest);
    for (int size : size_) {
      const std::size_t block = static_cast<std::size_t>(size) * size;
      if (wants_last_) last_factor_.emplace_back(block);
      if (wants_first_) first_factor_.emplace_back(block);
    }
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
  positive_definite_ = cholesky_factor(M_.memptr(), m_, m_, factor_.data());
  if (!positive_definite_) return false;
  if (wants_last_) prepare_last();
  if (wants_first_ && !singletons_) prepare_first();
  if (wants_spectral_) prepare_spectral();
  return true;
}

// L^-1, whose columns give M^-1 = L^-T L^-1 block by block: (M^-1)_jj is
// the squared length of column j of L^-1.
void WindowMeasures::prepare_last() {
  const double* L = factor_.data();
  double* inverse = inverse_.data();
  const int m = m_;
  for (int j = 0; j < m; ++j) {
    inverse[j + j * m] = 1.0 / L[j + j * m];
    for (int i = j + 1; i < m; ++i) {
      double v = 0.0;
      for (int k = j; k < i; ++k) v -= L[i + k * m] * inverse[k + j * m];
      inverse[i + j * m] = v / L[i + i * m];
    }
  }
  if (singletons_) {
    for (int j = 0; j < m; ++j) {
      double diagonal = 0.0;
      for (int i = j; i < m; ++i) diagonal += inverse[i + j * m] * inverse[i + j * m];
      inverse_diagonal_[j] = diagonal;
    }
    return;
  }
  for (int g = 0; g < n_players(); ++g) {
    const int first = offset_[g];
    const int size = size_[g];
    // (M^-1)_GG from the columns of L^-1, which are zero above their diagonal
    double* block = block_.data();
    for (int a = 0; a < size; ++a) {
      for (int c = a; c < size; ++c) {
        const int ja = first + a;
        const int jc = first + c;
        double v = 0.0;
        for (int i = jc; i < m; ++i) v += inverse[i + ja * m] * inverse[i + jc * m];
        block[a + c * size] = v;
        block[c + a * size] = v;
      }
    }
    last_ok_[g] = cholesky_factor(block, size, size,
                                  last_factor_[g].data());
  }
}

void WindowMeasures::prepare_first() {
  for (int g = 0; g < n_players(); ++g) {
    const int first = offset_[g];
    first_ok_[g] = cholesky_factor(M_.memptr() + first + first * m_, m_,
                                   size_[g], first_factor_[g].data());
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
  spectral_ok_ = arma::eig_sym(lambda_, vectors_, correlation_, "dc") &&
                 lambda_.n_elem == static_cast<arma::uword>(m_) &&
                 lambda_.min() > 0.0;
  if (!spectral_ok_) return;
  const arma::mat scaled =
      vectors_.each_row() % arma::sqrt(lambda_).t();
  root_squared_ = arma::square(scaled * vectors_.t());
  inv_root_lambda_ = 1.0 / arma::sqrt(lambda_);
}

// b = M^-1 Y through the factor, and the explained sum of squares Y' b as
// the squared length of L^-1 Y.
void WindowMeasures::solve_response(const double* Y, long double* explained) {
  const double* L = factor_.data();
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
  if (singletons_) return b_[k] * b_[k] / inverse_diagonal_[k];
  if (!last_ok_[k]) return NA_REAL;
  return solved_square(last_factor_[k].data(), size_[k], b_.data() + offset_[k],
                       work_.data());
}

// The sum of squares player k explains alone.
double WindowMeasures::first_of(int k, const double* Y) {
  if (singletons_) return Y[k] * Y[k] / M_(k, k);
  if (!first_ok_[k]) return NA_REAL;
  return solved_square(first_factor_[k].data(), size_[k], Y + offset_[k],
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
        case Measure::last: v = last_of(j); break;
        case Measure::first: v = first_of(j, Y); break;
        case Measure::betasq: v = b_[j] * b_[j] * M_(j, j); break;
        case Measure::pratt: v = b_[j] * Y[j]; break;
        case Measure::car: v = car_[j]; break;
        case Measure::genizi: v = genizi_[j]; break;
      }
      out[j] = std::isnan(v) ? NA_REAL
                             : static_cast<double>(v / total);
    }
    // A window has a measure for every player or for none, as it has a
    // split: an NA window is NA in every column.
    if (std::any_of(out, out + P, [](double v) { return std::isnan(v); })) {
      std::fill(out, out + P, NA_REAL);
    }
  }
}

}  // namespace glide
