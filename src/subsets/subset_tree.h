#ifndef TIDEWISE_SUBSETS_SUBSET_TREE_H
#define TIDEWISE_SUBSETS_SUBSET_TREE_H

// The walk over every coalition of single-column players, one elimination
// step per coalition, and the per-player sums it keeps for a folding rule.

#include "run/stop.h"
#include "subsets/value_rules.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glide {

// 1 / a and 1 / b. Two divisions in one instruction where the processor
// has them (every x86-64 does): each lane rounds as a division of its own,
// so the results are those of the scalar divisions, bit for bit.
inline void reciprocals(double a, double b, double* inv_a, double* inv_b) {
#if defined(__SSE2__)
  const __m128d inv = _mm_div_pd(_mm_set1_pd(1.0), _mm_set_pd(b, a));
  *inv_a = _mm_cvtsd_f64(inv);
  *inv_b = _mm_cvtsd_f64(_mm_unpackhi_pd(inv, inv));
#else
  *inv_a = 1.0 / a;
  *inv_b = 1.0 / b;
#endif
}

// The reciprocals of the diagonal of the m x m matrix M (column-major):
// the pivots of a node's children, two divisions at a time. Divisions are
// the slowest step of the walk, about one per coalition.
inline void diagonal_reciprocals(const double* M, int m, double* inv) {
  const int step = m + 1;
  int k = 0;
  for (; k + 1 < m; k += 2) {
    reciprocals(M[k * step], M[(k + 1) * step], inv + k, inv + k + 1);
  }
  if (k < m) inv[k] = 1.0 / M[k * step];
}

// The sums a tree keeps for a folding rule. A coalition of the tree lies
// below the node where each of its players entered, so the sum of player
// j's coalitions is the sum of the subtrees of the nodes that added j. Per
// tree level and response: the sums so far by player over the node's
// subtree (its tail of players), and the node's whole subtree sum. A node
// closes its children's tails into its own, so every sum is formed along
// the tree, in at most `levels` steps of additions, never in one long run.
class SubtreeSums {
 public:
  SubtreeSums(int levels, int n_players, int max_responses);

  double* tail(int level, int z) {
    return tails_[level].data() + static_cast<std::size_t>(z) * n_players_;
  }
  double* below(int level) { return below_[level].data(); }
  // A node at `level` whose players start at `first`: its sums start at 0.
  void open(int level, int g, int first) {
    std::fill(below_[level].begin(), below_[level].begin() + g, 0.0);
    for (int z = 0; z < g; ++z) {
      std::fill(tail(level, z) + first, tail(level, z) + n_players_, 0.0);
    }
  }
  // The child's tail (players from `first`) added into the node's.
  void close_child(int level, int g, int first) {
    for (int z = 0; z < g; ++z) {
      double* into = tail(level, z);
      const double* from = tail(level + 1, z);
      for (int j = first; j < n_players_; ++j) into[j] += from[j];
    }
  }

 private:
  int n_players_;
  std::vector<std::vector<double>> tails_;
  std::vector<std::vector<double>> below_;
};

// Player k eliminated from the m x m node matrix M (column-major, upper
// triangle read): the upper triangle of the m - 1 - k players after it,
// partialled on k, into Mc, and k's row of them into `row`, which the
// responses' update reads next.
inline void eliminate_player(const double* M, int m, int k, double inv_pivot_k,
                             double* row, double* Mc) {
  const int mc = m - 1 - k;
  for (int i = 0; i < mc; ++i) row[i] = M[k + (k + 1 + i) * m];
  for (int j = 0; j < mc; ++j) {
    const double r_j = row[j] * inv_pivot_k;
    const double* M_col = M + (k + 1 + j) * m + (k + 1);
    double* Mc_col = Mc + j * mc;
    for (int i = 0; i <= j; ++i) Mc_col[i] = M_col[i] - row[i] * r_j;
  }
}

// A node's child when two players are left after it, a = k + 1 and
// b = k + 2 of the node's m: their 2 x 2 system once player k is eliminated,
// the pivots' reciprocals, and the masks of the child with each of them.
struct TwoLeft {
  TwoLeft(const double* M, int m, int k, double inv_pivot_k,
          std::uint32_t child, int first_col) {
    const int a = k + 1;
    const int b = k + 2;
    row_a = M[k + a * m];
    row_b = M[k + b * m];
    const double r_a = row_a * inv_pivot_k;
    const double r_b = row_b * inv_pivot_k;
    const double m_aa = M[a + a * m] - row_a * r_a;
    m_ab = M[a + b * m] - row_a * r_b;
    const double m_bb = M[b + b * m] - row_b * r_b;
    reciprocals(m_aa, m_bb, &inv_aa, &inv_bb);
    inv_last = 1.0 / (m_bb - m_ab * m_ab * inv_aa);
    with_a = child | (std::uint32_t{1} << (first_col + a));
    with_b = child | (std::uint32_t{1} << (first_col + b));
  }

  double row_a;
  double row_b;
  double m_ab;
  double inv_aa;
  double inv_bb;
  double inv_last;  // of b's pivot once a is in too
  std::uint32_t with_a;
  std::uint32_t with_b;
};

// A walk looks whether its call was stopped before each subtree of at least
// 2^k_stop_look_players coalitions (some tens of microseconds of work): a
// window of 30 players takes seconds.
constexpr int k_stop_look_players = 12;

// The coalitions of p players form a tree: the children of a coalition S add
// one player after the last one of S. A node keeps the cross-products of the
// players still to come and of the responses, with those of S partialled
// out (the Schur complement of S); adding player k to S raises the explained
// sum of squares of each response by c_ky^2 / c_kk, and the child's matrix
// is one elimination step from its parent's. Every coalition then costs a
// few flops per remaining player and response instead of a solve of its own.
class SubsetTree {
 public:
  SubsetTree(int p, int max_responses);

  // A: p x p player cross-products (column-major, upper triangle read); Y:
  // p x g player-response cross-products (column-major); syy: the g
  // responses' sums of squares. root_explained, when given, is each
  // response's explained sum of squares before any player (that of columns
  // partialled out of A and Y beforehand): the empty coalition then has
  // that R-squared, and every coalition adds to it.
  template <typename Rule>
  void walk(const double* A, const double* Y, const double* syy, int g,
            Rule& rule, const double* root_explained = nullptr);

 private:
  template <typename Rule>
  void expand(int level, int first_col, int m, std::uint32_t mask, Rule& rule);
  // expand() for a single response, its explained sum passed down: the same
  // arithmetic without the loops over responses. Returns, for a folding
  // rule, the sum of the weighted values below the node.
  template <typename Rule>
  double expand_one(int level, int first_col, int m, std::uint32_t mask,
                    double explained, Rule& rule);

  int p_;
  int g_;
  const double* inv_syy_;
  // Per tree level: the partialled player block (m x m), the partialled
  // player-response block (m x g) and each response's explained sum.
  std::vector<std::vector<double>> regressors_;
  std::vector<std::vector<double>> responses_;
  std::vector<std::vector<double>> explained_;
  std::vector<std::vector<double>> inv_pivots_;
  std::vector<double> inv_syy_store_;
  std::vector<double> pivot_row_;
  std::vector<std::vector<double>> child_sums_;  // per level, by response
  SubtreeSums sums_;
};

template <typename Rule>
void SubsetTree::walk(const double* A, const double* Y, const double* syy,
                      int g, Rule& rule, const double* root_explained) {
  g_ = g;
  for (int z = 0; z < g; ++z) {
    inv_syy_store_[z] = 1.0 / syy[z];
    explained_[0][z] = root_explained == nullptr ? 0.0 : root_explained[z];
    const double r_squared = explained_[0][z] * inv_syy_store_[z];
    visit_empty(rule, z, r_squared);
  }
  inv_syy_ = inv_syy_store_.data();
  const std::size_t p = static_cast<std::size_t>(p_);
  std::copy(A, A + p * p, regressors_[0].begin());
  std::copy(Y, Y + p * g, responses_[0].begin());
  if (g == 1) {
    expand_one(0, 0, p_, 0, explained_[0][0], rule);
  } else {
    expand(0, 0, p_, 0, rule);
  }
  if (folds<Rule>) {
    for (int z = 0; z < g; ++z) hand_player_sums(rule, z, sums_.tail(0, z));
  }
}

template <typename Rule>
double SubsetTree::expand_one(int level, int first_col, int m,
                              std::uint32_t mask, double explained,
                              Rule& rule) {
  const double* M = regressors_[level].data();
  const double* Y = responses_[level].data();
  double* Mc = regressors_[level + 1].data();
  double* Yc = responses_[level + 1].data();
  double* row = pivot_row_.data();
  const double inv_syy = inv_syy_[0];
  double* inv_pivot = inv_pivots_[level].data();
  diagonal_reciprocals(M, m, inv_pivot);
  // sizes of the children, grandchildren and the level below
  const int s1 = level + 1;
  const int s2 = level + 2;
  const int s3 = level + 3;
  double* tail = sums_.tail(level, 0);
  if (folds<Rule>) sums_.open(level, 1, first_col);
  double below = 0.0;

  for (int k = 0; k < m; ++k) {
    const std::uint32_t child = mask | (std::uint32_t{1} << (first_col + k));
    const double c = Y[k];
    const double child_explained = explained + c * c * inv_pivot[k];
    double subtree = visit(rule, child, s1, 0, child_explained * inv_syy);
    const int mc = m - 1 - k;
    if (mc == 1) {
      const int last = m - 1;
      const double r = M[k + last * m];
      const double pivot = M[last + last * m] - r * r * inv_pivot[k];
      const double inv_last = 1.0 / pivot;
      const std::uint32_t grandchild =
          child | (std::uint32_t{1} << (first_col + last));
      const double c_last = Y[last] - r * Y[k] * inv_pivot[k];
      const double v =
          visit(rule, grandchild, s2, 0,
                (child_explained + c_last * c_last * inv_last) * inv_syy);
      if (folds<Rule>) {
        tail[first_col + last] += v;
        subtree += v;
      }
    } else if (mc == 2) {
      // The child's two players, its three coalitions below it, as the
      // recursion would compute them, without a level of their own.
      const TwoLeft two(M, m, k, inv_pivot[k], child, first_col);
      const double r_y = Y[k] * inv_pivot[k];
      const double y_a = Y[k + 1] - two.row_a * r_y;
      const double y_b = Y[k + 2] - two.row_b * r_y;
      const double explained_a = child_explained + y_a * y_a * two.inv_aa;
      const double v_a = visit(rule, two.with_a, s2, 0, explained_a * inv_syy);
      const double c_last = y_b - two.m_ab * y_a * two.inv_aa;
      const double v_ab =
          visit(rule, two.with_a | two.with_b, s3, 0,
                (explained_a + c_last * c_last * two.inv_last) * inv_syy);
      const double v_b =
          visit(rule, two.with_b, s2, 0,
                (child_explained + y_b * y_b * two.inv_bb) * inv_syy);
      if (folds<Rule>) {
        tail[first_col + k + 1] += v_a + v_ab;
        tail[first_col + k + 2] += v_ab + v_b;
        subtree += (v_a + v_ab) + v_b;
      }
    } else if (mc > 2) {
      if (mc >= k_stop_look_players) leave_if_stop_requested();
      eliminate_player(M, m, k, inv_pivot[k], row, Mc);
      const double r_y = Y[k] * inv_pivot[k];
      for (int i = 0; i < mc; ++i) Yc[i] = Y[k + 1 + i] - row[i] * r_y;
      const double v = expand_one(level + 1, first_col + k + 1, mc, child,
                                  child_explained, rule);
      if (folds<Rule>) {
        sums_.close_child(level, 1, first_col + k + 1);
        subtree += v;
      }
    }
    if (folds<Rule>) {
      tail[first_col + k] += subtree;
      below += subtree;
    }
  }
  return below;
}

// Node at `level` (its coalition has `level` players, given by `mask`); its
// matrices hold the m players first_col .. p - 1 with the coalition
// partialled out. For a folding rule, leaves each response's sum of the
// weighted values below the node in sums_.below(level).
template <typename Rule>
void SubsetTree::expand(int level, int first_col, int m, std::uint32_t mask,
                        Rule& rule) {
  const double* M = regressors_[level].data();
  const double* Y = responses_[level].data();
  const double* E = explained_[level].data();
  double* Mc = regressors_[level + 1].data();
  double* Yc = responses_[level + 1].data();
  double* Ec = explained_[level + 1].data();
  double* row = pivot_row_.data();
  // The pivots' reciprocals first: independent divisions overlap, where one
  // per child would each wait for the last.
  double* inv_pivot = inv_pivots_[level].data();
  diagonal_reciprocals(M, m, inv_pivot);
  const int s1 = level + 1;
  const int s2 = level + 2;
  const int s3 = level + 3;
  double* below = sums_.below(level);
  double* subtree = child_sums_[level].data();
  if (folds<Rule>) sums_.open(level, g_, first_col);

  for (int k = 0; k < m; ++k) {
    const std::uint32_t child = mask | (std::uint32_t{1} << (first_col + k));
    for (int z = 0; z < g_; ++z) {
      const double c = Y[k + z * m];
      Ec[z] = E[z] + c * c * inv_pivot[k];
      subtree[z] = visit(rule, child, s1, z, Ec[z] * inv_syy_[z]);
    }
    const int mc = m - 1 - k;
    if (mc == 1) {
      // The child's one child, the last player, without a level of its own.
      const int last = m - 1;
      const double r = M[k + last * m];
      const double pivot = M[last + last * m] - r * r * inv_pivot[k];
      const double inv_last = 1.0 / pivot;
      const std::uint32_t grandchild =
          child | (std::uint32_t{1} << (first_col + last));
      for (int z = 0; z < g_; ++z) {
        const double c = Y[last + z * m] - r * Y[k + z * m] * inv_pivot[k];
        const double v = visit(rule, grandchild, s2, z,
                               (Ec[z] + c * c * inv_last) * inv_syy_[z]);
        if (folds<Rule>) {
          sums_.tail(level, z)[first_col + last] += v;
          subtree[z] += v;
        }
      }
    } else if (mc == 2) {
      // The child's two players and the three coalitions below it, as the
      // recursion would compute them, without a level of their own.
      const TwoLeft two(M, m, k, inv_pivot[k], child, first_col);
      double* Ea = explained_[level + 2].data();
      for (int z = 0; z < g_; ++z) {
        const double r_y = Y[k + z * m] * inv_pivot[k];
        Yc[z * 2] = Y[k + 1 + z * m] - two.row_a * r_y;
        Yc[z * 2 + 1] = Y[k + 2 + z * m] - two.row_b * r_y;
      }
      for (int z = 0; z < g_; ++z) {
        const double y_a = Yc[z * 2];
        Ea[z] = Ec[z] + y_a * y_a * two.inv_aa;
        const double c_last = Yc[z * 2 + 1] - two.m_ab * y_a * two.inv_aa;
        const double y_b = Yc[z * 2 + 1];
        const double v_a = visit(rule, two.with_a, s2, z, Ea[z] * inv_syy_[z]);
        const double v_ab =
            visit(rule, two.with_a | two.with_b, s3, z,
                  (Ea[z] + c_last * c_last * two.inv_last) * inv_syy_[z]);
        const double v_b =
            visit(rule, two.with_b, s2, z,
                  (Ec[z] + y_b * y_b * two.inv_bb) * inv_syy_[z]);
        if (folds<Rule>) {
          double* tail = sums_.tail(level, z);
          tail[first_col + k + 1] += v_a + v_ab;
          tail[first_col + k + 2] += v_ab + v_b;
          subtree[z] += (v_a + v_ab) + v_b;
        }
      }
    } else if (mc > 2) {
      if (mc >= k_stop_look_players) leave_if_stop_requested();
      // Eliminate player k from the players after it and the responses.
      eliminate_player(M, m, k, inv_pivot[k], row, Mc);
      for (int z = 0; z < g_; ++z) {
        const double r_z = Y[k + z * m] * inv_pivot[k];
        const double* Y_col = Y + z * m + (k + 1);
        double* Yc_col = Yc + z * mc;
        for (int i = 0; i < mc; ++i) Yc_col[i] = Y_col[i] - row[i] * r_z;
      }
      expand(level + 1, first_col + k + 1, mc, child, rule);
      if (folds<Rule>) {
        sums_.close_child(level, g_, first_col + k + 1);
        const double* child_below = sums_.below(level + 1);
        for (int z = 0; z < g_; ++z) subtree[z] += child_below[z];
      }
    }
    if (folds<Rule>) {
      for (int z = 0; z < g_; ++z) {
        sums_.tail(level, z)[first_col + k] += subtree[z];
        below[z] += subtree[z];
      }
    }
  }
}

}  // namespace glide

#endif  // TIDEWISE_SUBSETS_SUBSET_TREE_H
