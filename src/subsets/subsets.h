#ifndef TIDEWISE_SUBSETS_SUBSETS_H
#define TIDEWISE_SUBSETS_SUBSETS_H

// The subsets engine: every coalition of a window's players, its R-squared
// for every response, and the value rules that turn those into one number
// per player. Plain C++ on a window's cross-products; nothing here knows R.
//
// A value rule is what the trees' walk() hands each coalition to. A rule
// that needs all values at once is called as rule(mask, z, r_squared), with
// mask the coalition (bit j for player j), z the response and r_squared its
// R-squared on that coalition, the empty coalition first; it collects them
// in a SubsetTable. A folding rule (one derived from FoldingRule) gets no
// call per coalition: the tree weighs each coalition's R-squared by the
// rule's weight for its size and sums the weighted values over subtrees,
// per player, as it walks (SubtreeSums).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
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

// The base of the rules a tree folds as it walks. Such a rule gives
//   weight(size): the factor of a coalition of `size` players;
//   empty(z, r): the R-squared of the empty coalition, for response z;
//   coalition(mask, z, r): every other coalition's R-squared, for what the
//     rule keeps besides the sums (the full coalition's, say);
//   player_sums(z, sums): once the walk is done, for every player j the sum
//     of the weighted values of the coalitions that hold j.
struct FoldingRule {};

template <typename Rule>
constexpr bool folds = std::is_base_of<FoldingRule, Rule>::value;

// What a tree tells a rule, for either kind of rule.
namespace rule_calls {

using Folding = std::true_type;
using Tabulating = std::false_type;

template <typename Rule>
using kind = std::integral_constant<bool, folds<Rule>>;

template <typename Rule>
double coalition(Rule& rule, std::uint32_t mask, int size, int z,
                 double r_squared, Folding) {
  rule.coalition(mask, z, r_squared);
  return rule.weight(size) * r_squared;
}

template <typename Rule>
double coalition(Rule& rule, std::uint32_t mask, int, int z, double r_squared,
                 Tabulating) {
  rule(mask, z, r_squared);
  return 0.0;
}

template <typename Rule>
void empty(Rule& rule, int z, double r_squared, Folding) {
  rule.empty(z, r_squared);
}

template <typename Rule>
void empty(Rule& rule, int z, double r_squared, Tabulating) {
  rule(0, z, r_squared);
}

template <typename Rule>
void player_sums(Rule& rule, int z, const double* sums, Folding) {
  rule.player_sums(z, sums);
}

template <typename Rule>
void player_sums(Rule&, int, const double*, Tabulating) {}

}  // namespace rule_calls

// One coalition's R-squared given to the rule; a folding rule's weighted
// value comes back, for the subtree sums.
template <typename Rule>
inline double visit(Rule& rule, std::uint32_t mask, int size, int z,
                    double r_squared) {
  return rule_calls::coalition(rule, mask, size, z, r_squared,
                               rule_calls::kind<Rule>());
}

// The walk's first and last word to the rule: the empty coalition, and for
// a folding rule the player sums.
template <typename Rule>
inline void visit_empty(Rule& rule, int z, double r_squared) {
  rule_calls::empty(rule, z, r_squared, rule_calls::kind<Rule>());
}

template <typename Rule>
inline void hand_player_sums(Rule& rule, int z, const double* sums) {
  rule_calls::player_sums(rule, z, sums, rule_calls::kind<Rule>());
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

// A rule's table of every coalition's R-squared: for response z, coalition k
// at rsq[z * 2^p + k].
struct SubsetTable {
  double* rsq;
  std::uint32_t n_subsets;

  void operator()(std::uint32_t mask, int z, double r_squared) {
    rsq[z * n_subsets + mask] = r_squared;
  }
};

// One step of block elimination on a symmetric m x m matrix M (column-major,
// upper triangle read) and m x g right-hand sides Y: the b columns from `first` are
// eliminated through their Cholesky factor. Adds to explained[z] the sum of
// squares those columns explain of response z, and writes the Schur
// complement of the columns after them (m - first - b of them; its upper
// triangle) to M_rest and the partialled responses to Y_rest. `work` holds at least b * m + b * g
// doubles. Returns false, leaving the outputs undefined, when the block is
// not numerically positive definite.
bool eliminate_block(const double* M, const double* Y, int m, int g,
                     int first, int b, double* explained, double* M_rest,
                     double* Y_rest, double* work);

// The coalitions of players made of several columns each. The columns of
// a player are contiguous, the players in order; adding a player
// eliminates its columns as one block (eliminate_block), so every coalition
// costs one block step from its parent and the work grows with 2^P for P
// players, whatever their sizes. Coalitions are player masks.
class BlockSubsetTree {
 public:
  BlockSubsetTree(const std::vector<int>& block_sizes, int max_responses);

  // A: the columns' cross-products (column-major, upper triangle read), Y:
  // columns x g
  // response cross-products, syy: the responses' sums of squares,
  // root_explained: the explained sums of squares before any player.
  // Returns false when some coalition's block is not positive definite.
  template <typename Rule>
  bool walk(const double* A, const double* Y, const double* syy,
            const double* root_explained, int g, Rule& rule);

 private:
  template <typename Rule>
  bool expand(int level, int first_player, std::uint32_t mask, Rule& rule);

  std::vector<int> size_;
  std::vector<int> offset_;  // of each player's first column; offset_[P] = p
  int g_;
  const double* syy_;
  std::vector<std::vector<double>> regressors_;
  std::vector<std::vector<double>> responses_;
  std::vector<std::vector<double>> explained_;
  std::vector<double> work_;
  std::vector<std::vector<double>> child_sums_;
  SubtreeSums sums_;
};

template <typename Rule>
bool BlockSubsetTree::walk(const double* A, const double* Y, const double* syy,
                           const double* root_explained, int g, Rule& rule) {
  g_ = g;
  syy_ = syy;
  const std::size_t p = static_cast<std::size_t>(offset_.back());
  std::copy(A, A + p * p, regressors_[0].begin());
  std::copy(Y, Y + p * g, responses_[0].begin());
  for (int z = 0; z < g; ++z) {
    explained_[0][z] = root_explained[z];
    visit_empty(rule, z, root_explained[z] / syy[z]);
  }
  if (!expand(0, 0, 0, rule)) return false;
  if (folds<Rule>) {
    for (int z = 0; z < g; ++z) hand_player_sums(rule, z, sums_.tail(0, z));
  }
  return true;
}

// Node at `level`: its matrices hold the columns of players first_player ..
// P - 1 with the coalition `mask` partialled out. For a folding rule,
// leaves each response's sum of the weighted values below the node in
// sums_.below(level).
template <typename Rule>
bool BlockSubsetTree::expand(int level, int first_player, std::uint32_t mask,
                             Rule& rule) {
  const int n_players = static_cast<int>(size_.size());
  const int m = offset_[n_players] - offset_[first_player];
  double* subtree = child_sums_[level].data();
  if (folds<Rule>) sums_.open(level, g_, first_player);
  for (int k = first_player; k < n_players; ++k) {
    const int first = offset_[k] - offset_[first_player];
    double* E = explained_[level + 1].data();
    std::copy(explained_[level].begin(), explained_[level].begin() + g_, E);
    if (!eliminate_block(regressors_[level].data(), responses_[level].data(),
                         m, g_, first, size_[k], E,
                         regressors_[level + 1].data(),
                         responses_[level + 1].data(), work_.data())) {
      return false;
    }
    const std::uint32_t child = mask | (std::uint32_t{1} << k);
    for (int z = 0; z < g_; ++z) {
      subtree[z] = visit(rule, child, level + 1, z, E[z] / syy_[z]);
    }
    if (k + 1 < n_players) {
      if (!expand(level + 1, k + 1, child, rule)) return false;
      if (folds<Rule>) {
        sums_.close_child(level, g_, k + 1);
        const double* child_below = sums_.below(level + 1);
        for (int z = 0; z < g_; ++z) subtree[z] += child_below[z];
      }
    }
    if (folds<Rule>) {
      for (int z = 0; z < g_; ++z) {
        sums_.tail(level, z)[k] += subtree[z];
        sums_.below(level)[z] += subtree[z];
      }
    }
  }
  return true;
}

// The Owen value of columns grouped into unions (Owen 1977): column i of
// union u gets, over the coalitions R of other unions and T of the other
// columns of u, the weight |R|! (U - 1 - |R|)! / U! times
// |T|! (n_u - 1 - |T|)! / n_u! of the gain from adding i to the columns of R
// and T. Its sum within a union is that union's Shapley value in the game of
// unions; with every union of one column it is the Shapley value.
class OwenWeights {
 public:
  // union_of[j]: the union of column j, unions numbered from 0 in order of
  // their first column.
  explicit OwenWeights(const std::vector<int>& union_of);

  int p() const { return static_cast<int>(union_of_.size()); }
  // The values of the p columns from a table of 2^p coalition R-squared
  // values indexed by column masks.
  void values(const double* rsq, double* value) const;

 private:
  std::vector<int> union_of_;
  std::vector<std::uint32_t> members_;  // column mask of each union
  std::vector<double> between_;         // by number of other unions
  std::vector<std::vector<double>> within_;  // per union, by other members
};

// Dominance statistics of P players from a table of 2^P coalition
// R-squared values (Budescu 1993; Azen and Budescu 2003):
// - conditional[i + P * k]: the mean gain from adding player i to the
//   coalitions of k other players, k = 0 .. P - 1;
// - complete[i + P * j]: the share of coalitions of the players other than
//   i and j in which adding i gains more than adding j, ties counting one
//   half; the diagonal is left as it is.
class Dominance {
 public:
  explicit Dominance(int n_players);

  int n_players() const { return n_players_; }
  void conditional(const double* rsq, double* out) const;
  void complete(const double* rsq, double* out) const;

 private:
  int n_players_;
  std::vector<double> coalitions_by_size_;  // C(P - 1, k)
  std::vector<std::uint8_t> subset_size_;
};

// The Shapley value folded as the tree walks, without a table, for up to
// 30 players. With w_k = k! (P - 1 - k)! / P! (and w_P = 0),
//   phi_j = sum_{S with j} (w_{|S|-1} + w_{|S|}) v(S) - T,
//   T = sum_S w_{|S|} v(S),
// and since |S| w_{|S|-1} + |S| w_{|S|} = P w_{|S|} for every S but the
// full set N, summing over j gives T = (sum_j F_j - v(N) + v(empty)) / P,
// with F_j the first sum: the tree's player sums and its two end
// coalitions are all the rule needs, and the values add up to
// v(N) - v(empty) by construction.
class ShapleyFold : public FoldingRule {
 public:
  ShapleyFold(int n_players, int max_responses);

  double weight(int size) const { return weight_[size]; }
  void empty(int z, double r_squared) { empty_[z] = r_squared; }
  void coalition(std::uint32_t mask, int z, double r_squared) {
    if (mask == all_players_) full_[z] = r_squared;
  }
  void player_sums(int z, const double* sums);
  // The P values of response z from its last walk.
  void finish(int z, double* values) const;
  double empty_r_squared(int z) const { return empty_[z]; }

 private:
  int n_players_;
  std::uint32_t all_players_;
  std::vector<double> weight_;  // w_{k-1} + w_k by size k
  std::vector<double> empty_;
  std::vector<double> full_;
  std::vector<double> sums_;    // per response, by player
};

// The Shapley value folded and every coalition's R-squared tabulated, in
// one walk: the dominance statistics read the table, and their general
// dominance is the Shapley value of the plain fold, to the bit.
struct FoldAndTable : FoldingRule {
  FoldAndTable(ShapleyFold& fold, SubsetTable table)
      : fold(fold), table(table) {}

  ShapleyFold& fold;
  SubsetTable table;

  double weight(int size) const { return fold.weight(size); }
  void empty(int z, double r_squared) {
    fold.empty(z, r_squared);
    table(0, z, r_squared);
  }
  void coalition(std::uint32_t mask, int z, double r_squared) {
    fold.coalition(mask, z, r_squared);
    table(mask, z, r_squared);
  }
  void player_sums(int z, const double* sums) { fold.player_sums(z, sums); }
};

// A counter-based stream of random numbers (SplitMix64 over a key): the
// numbers of a window depend on the call's seed and the window's place
// alone, never on the thread that runs it.
class KeyedStream {
 public:
  KeyedStream(std::uint64_t seed, std::uint64_t key)
      : state_(mix(seed ^ mix(key + 0x9E3779B97F4A7C15ull))) {}

  std::uint64_t next() { return mix(state_ += 0x9E3779B97F4A7C15ull); }
  // Uniform on 0 .. n - 1 (Lemire's multiply-shift; the bias is below 2^-32
  // for the n used here).
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(
        (static_cast<unsigned __int128>(next()) * n) >> 64);
  }

 private:
  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

// The Shapley value estimated from random orders of the players (Castro,
// Gomez and Tejada 2009; for least squares, Bell, Devanathan and Boyd
// 2024): along an order, the players enter one block elimination at a time,
// and each one's gain in explained sum of squares is its marginal
// contribution to the players before it; the mean over orders estimates the
// Shapley value. The orders come in units: a random relabelling of the
// players and of the positions of a cyclic Latin square, whose P rows put
// every player in every position once, each row with its reverse (an
// antithetic pair); for more than k_max_balanced_players players a unit is
// one random order and its reverse. Every order of a unit is uniformly
// distributed, so the estimate is unbiased; within a unit the positions are
// balanced, which removes most of the spread that comes from how many
// players precede each one. Units are
// independent: sampling stops when every player's standard error over the
// units is at most `tolerance` (after at least `min_units`), or before
// `max_orders` orders. The gains of one order add up to the full model's
// explained share, so the estimates do too, exactly up to rounding.
// Most players whose orders come in balanced units of P pairs.
constexpr int k_max_balanced_players = 24;

class OrderSampler {
 public:
  OrderSampler(const std::vector<int>& block_sizes, int max_responses);

  struct Settings {
    double tolerance;
    int max_orders;
    int min_units;
    // false: units of two independent orders, the plain design the
    // balanced one is measured against
    bool antithetic = true;
  };

  // A: the players' columns' cross-products (column-major, upper triangle
  // read, players' columns contiguous and in order), Y: columns x g, syy:
  // the responses' sums of squares. Writes per response z the estimates to
  // values[z * P + j] and their standard errors to std_error[z * P + j];
  // returns the orders drawn, or -1 when a block could not be factored.
  int estimate(const double* A, const double* Y, const double* syy, int g,
               KeyedStream& stream,
               const Settings& settings, double* values, double* std_error);

 private:
  bool gains_along(const std::vector<int>& order, int g, const double* syy,
                   double* gains);

  std::vector<int> size_;
  std::vector<int> offset_;
  int p_;
  const double* A_;
  const double* Y_;
  void shuffle(std::vector<int>& order, KeyedStream& stream) const;
  bool add_pair(int g, const double* syy);

  std::vector<int> order_;
  std::vector<int> reverse_order_;
  std::vector<int> position_;
  std::vector<double> M_[1];
  std::vector<double> work_;
  std::vector<double> gains_;
  std::vector<double> reverse_gains_;
  std::vector<double> unit_sum_;
  std::vector<int> players_;
  std::vector<int> positions_;
  std::vector<double> mean_;
  std::vector<double> m2_;
};

// The Shapley value: weights k! (p - 1 - k)! / p! by coalition size k, and
// the size of every coalition.
class ShapleyWeights {
 public:
  explicit ShapleyWeights(int p);

  int p() const { return p_; }
  // The contributions of the p players in one window from its table of 2^p
  // coalition R-squared values: for player j, the weighted gains of adding j
  // to every coalition that lacks it, coalitions in ascending order.
  void contributions(const double* rsq, double* contrib) const;

 private:
  int p_;
  std::vector<double> by_size_;
  std::vector<std::uint8_t> subset_size_;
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
      const double v = visit(rule, grandchild, s2, 0,
                             (child_explained + c_last * c_last * inv_last) *
                                 inv_syy);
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
      const double v_ab = visit(
          rule, two.with_a | two.with_b, s3, 0,
          (explained_a + c_last * c_last * two.inv_last) * inv_syy);
      const double v_b = visit(rule, two.with_b, s2, 0,
                               (child_explained + y_b * y_b * two.inv_bb) * inv_syy);
      if (folds<Rule>) {
        tail[first_col + k + 1] += v_a + v_ab;
        tail[first_col + k + 2] += v_ab + v_b;
        subtree += (v_a + v_ab) + v_b;
      }
    } else if (mc > 2) {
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
        const double v_a =
            visit(rule, two.with_a, s2, z, Ea[z] * inv_syy_[z]);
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

#endif  // TIDEWISE_SUBSETS_SUBSETS_H
