#ifndef TIDEWISE_SUBSETS_VALUE_RULES_H
#define TIDEWISE_SUBSETS_VALUE_RULES_H

// What the trees hand each coalition to. A rule that needs all values at
// once is called as rule(mask, z, r_squared), with mask the coalition (bit j
// for player j), z the response and r_squared its R-squared on that
// coalition, the empty coalition first; it collects them in a SubsetTable,
// which a TableRule reads afterwards. A folding rule (one derived from
// FoldingRule) gets no call per coalition: the tree weighs each coalition's
// R-squared by the rule's weight for its size and sums the weighted values
// over subtrees, per player, as it walks (SubtreeSums).

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace glide {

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
// A rule's table of every coalition's R-squared: for response z, coalition k
// at rsq[z * 2^p + k].
struct SubsetTable {
  double* rsq;
  std::uint32_t n_subsets;

  void operator()(std::uint32_t mask, int z, double r_squared) {
    rsq[z * n_subsets + mask] = r_squared;
  }
};

// A rule that reads a window's values from its SubsetTable once the walk is
// done: values() turns the 2^P coalition R-squared values of one response
// into one number per player.
class TableRule {
 public:
  virtual ~TableRule() = default;
  virtual void values(const double* rsq, double* value) const = 0;
};

// The Owen value of columns grouped into unions (Owen 1977): column i of
// union u gets, over the coalitions R of other unions and T of the other
// columns of u, the weight |R|! (U - 1 - |R|)! / U! times
// |T|! (n_u - 1 - |T|)! / n_u! of the gain from adding i to the columns of R
// and T. Its sum within a union is that union's Shapley value in the game of
// unions; with every union of one column it is the Shapley value.
class OwenWeights : public TableRule {
 public:
  // union_of[j]: the union of column j, unions numbered from 0 in order of
  // their first column.
  explicit OwenWeights(const std::vector<int>& union_of);

  int p() const { return static_cast<int>(union_of_.size()); }
  // The values of the p columns from a table of 2^p coalition R-squared
  // values indexed by column masks.
  void values(const double* rsq, double* value) const override;

 private:
  std::vector<int> union_of_;
  std::vector<std::uint32_t> members_;       // column mask of each union
  std::vector<double> between_;              // by number of other unions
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
  // The same for four windows at once (LaneTree's interleaved table: the
  // four values of coalition k at rsq[4 k .. 4 k + 3]), each window's
  // statistics those of the calls above to the bit, out[4 m + l] for
  // window l. Only where simd_lanes_wanted() says so, for four players or
  // more.
  void conditional_lanes(const double* rsq, double* out) const;
  void complete_lanes(const double* rsq, double* out) const;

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
  std::vector<double> sums_;  // per response, by player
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

}  // namespace glide

#endif  // TIDEWISE_SUBSETS_VALUE_RULES_H
