#ifndef TIDEWISE_SUBSETS_SPANNED_TREE_H
#define TIDEWISE_SUBSETS_SPANNED_TREE_H

// Coalition R-squared values of a window whose columns are linearly
// dependent, as a fit that drops aliased columns gives them: each
// coalition's R-squared is that of the projection of the response on the
// span of its columns (with the controls). A column constant in the window
// adds nothing to any coalition, and two identical columns add what one
// adds, so the value rules share the span among the players that hold it.

#include <cstdint>
#include <vector>

namespace glide {

// Walks every coalition of the players as SubsetTree does, adding a player
// by sweeping its columns one at a time. A column whose sum of squares,
// partialled on the columns already in, is no more than `floor_factor` times
// its level (its uncentred sum of squares: the rule that makes a constant
// column collinear) lies in their span within rounding and is passed over.
// For the few windows that need it: the cost is a few times that of the
// tree, and 2^P values are kept.
class SpannedTree {
 public:
  // The columns of the window system are the `n_controls` controls first,
  // then each player's `block_sizes` columns, player by player.
  SpannedTree(int n_controls, const std::vector<int>& block_sizes,
              double floor_factor);

  // S: c x c cross-products of the columns (column-major, symmetric),
  // levels: their uncentred sums of squares, s: their cross-products with
  // the response, syy: its sum of squares. Fills rsq[mask] for every
  // coalition (bit j for player j, the controls alone at 0). True when a
  // column was passed over in some coalition.
  bool table(const double* S, const double* levels, const double* s,
             double syy, double* rsq);

 private:
  struct Node {
    std::vector<double> M;       // m x m, the columns still to come
    std::vector<double> r;       // their cross-products with the response
    std::vector<double> levels;  // their levels
  };
  void expand(int depth, int first_player, std::uint32_t mask,
              double explained);
  // Sweeps column j of the m x m system B, r out of the columns after it;
  // the explained sum of squares it adds, 0 when it is passed over.
  double sweep(std::vector<double>& B, std::vector<double>& r,
               const std::vector<double>& levels, int m, int j);

  int a_;
  std::vector<int> sizes_;
  std::vector<int> start_;  // each player's first column among the players'
  int n_columns_;           // the players' columns
  double floor_factor_;
  std::vector<Node> nodes_;    // per depth
  std::vector<Node> scratch_;  // per depth: a child before it is cut down
  double* rsq_ = nullptr;
  bool passed_over_ = false;
  double inv_syy_ = 0.0;
};

// The Shapley value of each of P players from the R-squared of every
// coalition (rsq[mask], the empty coalition first): for player j the sum
// over coalitions S without j of |S|! (P - 1 - |S|)! / P! times
// (rsq[S + j] - rsq[S]).
void shapley_from_table(const double* rsq, int P, double* values);

}  // namespace glide

#endif  // TIDEWISE_SUBSETS_SPANNED_TREE_H
