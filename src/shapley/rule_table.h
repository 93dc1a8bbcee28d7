#ifndef TIDEWISE_SHAPLEY_RULE_TABLE_H
#define TIDEWISE_SHAPLEY_RULE_TABLE_H

// The value rules R asks for by name, one row each: what every call with
// players reads instead of testing the name, so that a new rule is its
// class in src/subsets/, its row here and its argument in R.

#include "shapley/players.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace glide {

// A series a rule writes for every response besides the values and the
// controls' R-squared, which every rule writes.
struct RuleSeries {
  enum class Dims {
    like_values,         // n x the values, named as the values are
    players_by_size,     // n x P x P: player, then coalition size 0 .. P-1
    players_by_players,  // n x P x P: player against player
  };

  const char* name;
  Dims dims;
  // Where the window worker finds it in a response's outputs.
  double* PlayerOutputs::*target;
};

// No limit on the players of a rule.
constexpr int k_no_player_limit = INT_MAX;

// One rule R can name; a row states what differs from these defaults.
struct RuleRow {
  const char* name = nullptr;
  // How the walk hands the coalitions to the rule: folded, tabulated, both
  // (dominance) or not walked at all (sampled orders).
  ValueRule::Kind kind = ValueRule::Kind::shapley;
  // Every column outside the controls plays alone in the walk, and the
  // players given are unions of them (Owen values).
  bool columns_play = false;
  // The most players of the walk (columns, where columns play), and the
  // refusal of more: a format whose two %d are the players and the limit.
  int max_players = k_no_player_limit;
  const char* too_many = nullptr;
  // For a rule of the table kind, its reader of the coalition table for
  // the players given.
  std::unique_ptr<TableRule> (*table_rule)(const Players& given) = nullptr;
  // Whether glide_shap_boot() takes the rule.
  bool bootstrapped = true;
  std::vector<RuleSeries> series;
};

// Every rule, in the order the refusal of an unknown name lists them.
const std::vector<RuleRow>& value_rules();

// The row R names; an unknown name is refused with the names of every rule.
const RuleRow& rule_named(const std::string& name);

// The names of the rules (only those the bootstrap takes, for
// `bootstrapped`) as a refusal lists them: "a", "b" or "c".
std::string rule_names(bool bootstrapped);

}  // namespace glide

#endif  // TIDEWISE_SHAPLEY_RULE_TABLE_H
