#ifndef TIDEWISE_SHAPLEY_WINDOW_VERDICT_H
#define TIDEWISE_SHAPLEY_WINDOW_VERDICT_H

// Whether a window's regression can be fitted, decided once for everything
// computed from it: the split and the other importance measures of a window
// are NA in the same windows because they ask the same questions here.

#include "shapley/players.h"
#include "window_fit/window_fit.h"
#include "window_stats/window_stats.h"

#include <vector>

namespace glide {

// The window statistics of one group of responses that share their missing
// rows, with the p regressors: pairs laid out by
// PairLayout::regressors_and_responses.
struct GroupStats : WindowStats {
  GroupStats(int n_rows, int p, int g)
      : WindowStats(n_rows, PairLayout::regressors_and_responses(p, g)), p(p),
        g(g) {}

  int p;
  int g;
};

// What one window's verdict works on, kept by each slice of windows: the
// regressors' cross-products S in the order of the window system, their sums
// of squares about the origin, the powers of two that scale them, and the
// scaled system A (p x p, column-major) that the values are computed from.
struct VerdictScratch {
  explicit VerdictScratch(int p)
      : S(p, p), norm2(p), scale(p), s(p),
        scaled_regressors(static_cast<std::size_t>(p) * p),
        factor(scaled_regressors.size()), inverse(scaled_regressors.size()) {}

  arma::mat S;
  arma::vec norm2;
  arma::vec scale;
  arma::vec s;
  std::vector<double> scaled_regressors;
  std::vector<double> factor;
  std::vector<double> inverse;
  // Set by regressors(): every coalition is solvable once the regressors
  // are, and responses need no subset-by-subset judgement.
  bool subsets_follow = false;
};

// The decisions are those of a regression on each coalition of the players
// (with the controls) alone: a window is fitted only when every coalition
// can be, and the whole set is the one that fails first on missing
// statistics, on too few rows and on a constant response; solvability of the
// coalitions follows from that of the whole set except near the limit, where
// each is judged itself (up to k_max_table_players players; beyond, such a
// window is not fitted).
class WindowVerdict {
 public:
  WindowVerdict(const GroupStats& stats, const Players& players, bool intercept,
                bool weights_nonnegative);

  // The regressors of window i: false when no response can be fitted there.
  // Otherwise ws holds S, norm2, scale and the scaled system.
  bool regressors(int i, VerdictScratch& ws) const;

  // Response z of the group in window i, after regressors() said yes: false
  // when it cannot be fitted (coalitions are judged one by one near the
  // limit only when `judge_subsets`). Otherwise Y (p values) gets its scaled
  // cross-products with the regressors, in the system's order, and syy its
  // scaled sum of squares.
  bool response(int i, int z, VerdictScratch& ws, bool judge_subsets, double* Y,
                double* syy) const;

  // The columns of x in the order of the window system: the controls, then
  // each player's columns.
  const std::vector<int>& order() const { return order_; }

 private:
  bool every_subset_solvable(const arma::mat& S, const arma::vec& norm2,
                             const arma::vec& s) const;

  const GroupStats& stats_;
  const Players& players_;
  const bool intercept_;
  const bool weights_nonnegative_;
  const std::vector<int> order_;
};

}  // namespace glide

#endif  // TIDEWISE_SHAPLEY_WINDOW_VERDICT_H
