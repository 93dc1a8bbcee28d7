#ifndef TIDEWISE_MEASURES_WINDOW_MEASURES_H
#define TIDEWISE_MEASURES_WINDOW_MEASURES_H

// The importance measures of one window, from its cross-products alone.
// Plain C++ and Armadillo: nothing here knows R or the window statistics.

#include <RcppArmadilloForward.h>

#include <vector>

namespace glide {

// The measures other than the split, in the order R names them.
enum class Measure { last, first, betasq, pratt, genizi, car };

// Whether a measure is defined for players of several columns and over
// controls: those that are R-squared gains of whole players are.
inline bool defined_for_players(Measure measure) {
  return measure == Measure::last || measure == Measure::first;
}

// The measures of one window's system of players once any controls are
// partialled out. M is the m x m cross-product matrix of the players'
// columns (column-major, upper triangle read), each player's columns
// contiguous and the players in order; Y a response's cross-products with
// those columns and syy its sum of squares (about its mean with an
// intercept, about zero without, as the window's R-squared has it), all in
// one set of units: no measure depends on the units of any column. With
// b = M^-1 Y, and R and r the columns' correlations with each other and with
// the response (cosines without intercept), player G's values are
//   last    b_G' ((M^-1)_GG)^-1 b_G / syy: what R-squared loses when G
//           leaves the model of every player
//   first   Y_G' (M_GG)^-1 Y_G / syy: the R-squared of G alone
// and for single columns j
//   betasq  b_j^2 M_jj / syy: the squared standardized coefficient
//   pratt   b_j Y_j / syy: standardized coefficient times correlation
//   car     w_j^2, w = R^-1/2 r: the squared CAR score
//   genizi  sum over k of (R^1/2)_jk^2 w_k^2: Genizi's decomposition, which
//           is Johnson's relative weights
// where R^1/2 is the symmetric square root. pratt, car and genizi add up to
// R-squared = Y' b / syy.
class WindowMeasures {
 public:
  WindowMeasures(const std::vector<int>& block_sizes,
                 const std::vector<Measure>& measures);

  // The players' part, shared by every response of the window. False when
  // M is not numerically positive definite: no measure is defined there.
  bool prepare(const double* M);

  // One response of the window prepared last: every measure into `values`
  // (P values per measure, the measures in the order given), NA for every
  // player where a measure is undefined for one, and the sum of squares its
  // regression on every player explains, Y' M^-1 Y (by a general solve when M
  // is not positive definite; NaN when even that fails).
  void compute(const double* Y, double syy, double* values,
               long double* explained);

  int n_values() const {
    return static_cast<int>(measures_.size()) * n_players();
  }

 private:
  class SymmetricEigen {
   public:
    explicit SymmetricEigen(int m);
    // values ascending and vectors of the symmetric a, which is overwritten;
    // false when LAPACK fails
    bool decompose(arma::mat& a, arma::vec& values, arma::mat& vectors);

   private:
    int m_;
    std::vector<int> support_;
    std::vector<double> work_;
    std::vector<int> iwork_;
  };

  int n_players() const { return static_cast<int>(size_.size()); }
  void prepare_last();
  void prepare_first();
  void prepare_spectral();
  void solve_response(const double* Y, long double* explained);
  double last_of(int k);
  double first_of(int k, const double* Y);
  void spectral_values(const double* Y, double* car, double* genizi);

  std::vector<int> size_;
  std::vector<int> offset_;  // of each player's first column; offset_[P] = m
  std::vector<Measure> measures_;
  int m_;
  bool singletons_;
  bool wants_last_;
  bool wants_first_;
  bool wants_spectral_;

  // The window's system and what prepare() makes of it.
  bool positive_definite_ = false;
  arma::mat M_;
  arma::mat factor_;  // Cholesky factor L of M (lower)
  // L^-1 and the diagonal of M^-1, for last; false where L^-1 failed.
  bool last_ready_ = false;
  arma::mat inverse_;
  arma::vec inverse_diagonal_;
  // Per player, the Cholesky factor of (M^-1)_GG (last) and of M_GG
  // (first), players of several columns only; false where one is not
  // positive definite.
  std::vector<arma::mat> last_factor_;
  std::vector<arma::mat> first_factor_;
  std::vector<char> last_ok_;
  std::vector<char> first_ok_;
  // The correlation matrix R = V diag(lambda) V', the squares of the
  // entries of R^1/2 and lambda^-1/2, for car and genizi.
  SymmetricEigen eigen_;
  bool spectral_ok_ = false;
  arma::vec sd_;
  arma::mat correlation_;
  arma::vec lambda_;
  arma::mat vectors_;
  arma::mat root_squared_;
  arma::vec inv_root_lambda_;

  // Per response.
  std::vector<double> z_;
  std::vector<double> b_;
  std::vector<double> work_;
  std::vector<double> car_;
  std::vector<double> genizi_;
  arma::vec rotated_;
};

}  // namespace glide

#endif  // TIDEWISE_MEASURES_WINDOW_MEASURES_H
