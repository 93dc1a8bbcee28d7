#include "shapley/window_verdict.h"

#include "run/stop.h"
#include "subsets/cholesky.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace glide {

namespace {

// A principal submatrix of a positive semi-definite system is never worse
// conditioned than sqrt(size) times the whole in the 1-norm (its largest
// column sum is no larger and its smallest eigenvalue no smaller). Above
// this many times the solvability limit every subset of a window is
// therefore solvable; the factor 8 covers the rounding of the computed
// inverses the limit is judged on.
double every_subset_rcond(int p) { return 8.0 * std::sqrt(p) * k_min_rcond; }

// Far enough above that bound, a condition number found without the exact
// steps of EquilibratedSystem decides as well: the inverse it is judged on is
// then accurate to far better than this factor.
constexpr double k_clear_margin = 16.0;

// The reciprocal condition number in the 1-norm of a symmetric positive
// definite p x p matrix A (column-major), through its Cholesky factor and
// the exact inverse; 0 when A is not numerically positive definite. L and
// inverse are p x p scratch.
double cholesky_rcond(const double* A, int p, double* L, double* inverse) {
  if (!cholesky_factor(A, p, p, L)) return 0.0;
  // L^-1 in place of L, column by column (lower triangular).
  for (int j = 0; j < p; ++j) {
    L[j + j * p] = 1.0 / L[j + j * p];
    for (int i = j + 1; i < p; ++i) {
      double v = 0.0;
      for (int k = j; k < i; ++k) v -= L[i + k * p] * L[k + j * p];
      L[i + j * p] = v / L[i + i * p];
    }
  }
  // A^-1 = L^-T L^-1; its largest column sum, and A's.
  double norm_inverse = 0.0;
  double norm_a = 0.0;
  for (int j = 0; j < p; ++j) {
    double column = 0.0;
    double column_a = 0.0;
    for (int i = 0; i < p; ++i) {
      double v = 0.0;
      for (int k = std::max(i, j); k < p; ++k) v += L[k + i * p] * L[k + j * p];
      inverse[i + j * p] = v;
      column += std::fabs(v);
      column_a += std::fabs(A[i + j * p]);
    }
    norm_inverse = std::max(norm_inverse, column);
    norm_a = std::max(norm_a, column_a);
  }
  return 1.0 / (norm_a * norm_inverse);
}

}  // namespace

WindowVerdict::WindowVerdict(const GroupStats& stats, const Players& players,
                             bool intercept, bool weights_nonnegative,
                             bool drop_dependent)
    : stats_(stats), players_(players), intercept_(intercept),
      weights_nonnegative_(weights_nonnegative),
      drop_dependent_(drop_dependent), order_(players.column_order()) {}

bool WindowVerdict::regressors(int i, VerdictScratch& ws) const {
  const int p = stats_.p;
  const int w = stats_.slot(i);
  const double* C = stats_.pair_cross.colptr(w);
  const int n_fit = p + (intercept_ ? 1 : 0);

  bool regressors_ok = stats_.n_obs[w] >= static_cast<double>(n_fit);
  // The regressor pairs take the slots before the first response's.
  const int first_response_slot = stats_.layout.column_begin[p];
  for (int v = 0; regressors_ok && v < first_response_slot; ++v) {
    if (std::isnan(C[v])) regressors_ok = false;
  }
  if (!regressors_ok) return false;

  // The columns in the order of the window system (that of x for the plain
  // split); a pair's slot is found from its later column.
  arma::mat& S = ws.S;
  for (int a = 0; a < p; ++a) {
    for (int b = 0; b <= a; ++b) {
      const int late = std::max(order_[a], order_[b]);
      const int early = std::min(order_[a], order_[b]);
      S(a, b) = C[stats_.layout.column_begin[late] + early];
      S(b, a) = S(a, b);
    }
  }
  arma::vec& norm2 = ws.norm2;
  norm2 = S.diag();
  if (intercept_) {
    arma::vec x_mean(p);
    for (int a = 0; a < p; ++a) x_mean[a] = stats_.mean_xy(w, order_[a]);
    norm2 = S.diag() + stats_.sum_w[w] * arma::square(x_mean);
  }
  bool solvable = equilibrating_scale(S, norm2, ws.scale);
  bool subsets_follow = false;
  if (solvable) {
    // Regressors scaled by powers of two, so that neither the decisions nor
    // the pivots depend on their units.
    double* A = ws.scaled_regressors.data();
    for (int a = 0; a < p; ++a) {
      for (int c = 0; c < p; ++c) {
        A[c + a * p] = S(c, a) * ws.scale[c] * ws.scale[a];
      }
    }
    // Whether the system can be solved depends on the regressors alone, for
    // any finite right-hand side; a response with infinite cross-products
    // is refused on its own in response(). Only near the limit does it take
    // the exact steps of a single regression.
    const double rcond =
        weights_nonnegative_
            ? cholesky_rcond(A, p, ws.factor.data(), ws.inverse.data())
            : 0.0;
    const bool clearly_solvable =
        weights_nonnegative_ && rcond >= k_clear_margin * every_subset_rcond(p);
    subsets_follow = clearly_solvable;
    ws.rcond = rcond;
    if (!clearly_solvable) {
      EquilibratedSystem system(S, norm2);
      arma::vec b(p);
      solvable = system.solve(arma::vec(p, arma::fill::zeros), b);
      subsets_follow = solvable && weights_nonnegative_ &&
                       system.rcond() >= every_subset_rcond(p);
      ws.rcond = solvable ? system.rcond() : 0.0;
    }
  }
  ws.solvable = solvable;
  ws.subsets_follow = subsets_follow;
  // Dependent columns: NA, unless the call drops them (each response's
  // values then come from the span of every coalition's columns).
  return solvable || (drop_dependent_ && weights_nonnegative_);
}

ResponseVerdict WindowVerdict::response(int i, int z, VerdictScratch& ws,
                                        bool judge_subsets, double* Y,
                                        double* syy) const {
  const int p = stats_.p;
  const int w = stats_.slot(i);
  // A response's pairs: with every regressor, then with itself.
  const double* Cz =
      stats_.pair_cross.colptr(w) + stats_.layout.column_begin[p + z];
  arma::vec& s = ws.s;
  for (int a = 0; a < p; ++a) s[a] = Cz[order_[a]];
  const double s_yy = Cz[p];
  ws.s_yy = s_yy;
  double level_ss = s_yy;
  if (intercept_) {
    const double y_mean = stats_.mean_xy(w, p + z);
    level_ss += stats_.sum_w[w] * y_mean * y_mean;
  }
  const bool fitted = s.is_finite() && response_varies(s_yy, level_ss);
  if (!fitted) return ResponseVerdict::na;
  if (!ws.solvable || !(ws.subsets_follow || !judge_subsets ||
                        every_subset_solvable(ws.S, ws.norm2, s))) {
    return drop_dependent_ ? ResponseVerdict::spanned : ResponseVerdict::na;
  }
  const double y_scale = power_of_two_scale(s_yy);
  for (int a = 0; a < p; ++a) Y[a] = s[a] * ws.scale[a] * y_scale;
  *syy = s_yy * y_scale * y_scale;
  return ResponseVerdict::fitted;
}

// Each coalition of players, with the controls, judged as a regression of
// its own; the controls alone too when there are any.
bool WindowVerdict::every_subset_solvable(const arma::mat& S,
                                          const arma::vec& norm2,
                                          const arma::vec& s) const {
  const int n_players = players_.n_players();
  // One solve per coalition is out of reach for more players than a table
  // holds: such a window near the limit is not fitted.
  if (n_players > k_max_table_players) return false;
  const arma::uword a = players_.always.size();
  std::vector<arma::uword> first_position(n_players);
  arma::uword position = a;
  for (int j = 0; j < n_players; ++j) {
    first_position[j] = position;
    position += players_.members[j].size();
  }
  const std::uint32_t full = (std::uint32_t{1} << n_players) - 1;
  arma::vec b;
  for (std::uint32_t k = a > 0 ? 0 : 1; k <= full; ++k) {
    // a solve per coalition: seconds per window at 20 players
    if (k % 256 == 0) leave_if_stop_requested();
    arma::uvec cols(S.n_cols);
    arma::uword size = 0;
    for (arma::uword c = 0; c < a; ++c) cols[size++] = c;
    for (int j = 0; j < n_players; ++j) {
      if (!(k & (std::uint32_t{1} << j))) continue;
      for (std::size_t m = 0; m < players_.members[j].size(); ++m) {
        cols[size++] = first_position[j] + m;
      }
    }
    cols.resize(size);
    EquilibratedSystem subset(S.submat(cols, cols), norm2.elem(cols));
    if (!subset.solve(s.elem(cols), b)) return false;
  }
  return true;
}

}  // namespace glide
