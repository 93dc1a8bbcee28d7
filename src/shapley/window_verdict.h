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
  // The response response() judged last: its cross-products with the
  // columns in the system's order, and its sum of squares.
  arma::vec s;
  double s_yy = 0.0;
  std::vector<double> scaled_regressors;
  std::vector<double> factor;
  std::vector<double> inverse;
  // Set by regressors(): whether the system can be solved, and whether every
  // coalition then is too, so that responses need no subset-by-subset
  // judgement.
  bool solvable = false;
  bool subsets_follow = false;
  // The reciprocal condition number (1-norm) of the scaled system, when it
  // is solvable: how many digits its values keep (window_accuracy.h).
  double rcond = 0.0;
};

// What a window's verdict says of one response: values from the walk of its
// coalitions, values from the span of each coalition's columns (the columns
// are dependent, or a coalition too near it, and the call drops dependent
// columns), or NA.
enum class ResponseVerdict { fitted, spanned, na };

// The decisions are those of a regression on each coalition of the players
// (with the controls) alone: a window is fitted only when every coalition
// can be, and the whole set is the one that fails first on missing
// statistics, on too few rows and on a constant response; solvability of the
// coalitions follows from that of the whole set except near the limit, where
// each is judged itself (up to k_max_table_players players; beyond, such a
// window is not fitted). With `drop_dependent`, a window whose columns are
// dependent takes its values from the span of each coalition's columns
// instead, as a fit that drops aliased columns gives them (with weights that
// are not negative).
class WindowVerdict {
 public:
  WindowVerdict(const GroupStats& stats, const Players& players, bool intercept,
                bool weights_nonnegative, bool drop_dependent);

  // The regressors of window i: false when no response can have values
  // there. Otherwise ws holds S, norm2 and, when the system is solvable,
  // scale and the scaled system.
  bool regressors(int i, VerdictScratch& ws) const;

  // Response z of the group in window i, after regressors() said yes
  // (coalitions are judged one by one near the limit only when
  // `judge_subsets`). ws.s and ws.s_yy then hold its cross-products; when it
  // is fitted, Y (p values) gets them scaled, in the system's order, and syy
  // its scaled sum of squares.
  ResponseVerdict response(int i, int z, VerdictScratch& ws, bool judge_subsets,
                           double* Y, double* syy) const;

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
  const bool drop_dependent_;
  const std::vector<int> order_;
};

}  // namespace glide

#endif  // TIDEWISE_SHAPLEY_WINDOW_VERDICT_H
