#include "shapley/rule_table.h"

#include <Rcpp.h>

#include <cstddef>

namespace glide {

namespace rule_table {

// Most players of the folded Shapley value: its coalitions are counted in
// 32-bit masks, and 2^30 of them per window take minutes.
constexpr int k_max_fold_players = 30;

std::unique_ptr<TableRule> owen_weights(const Players& given) {
  return std::make_unique<OwenWeights>(union_of_columns(given));
}

}  // namespace rule_table

const std::vector<RuleRow>& value_rules() {
  using Dims = RuleSeries::Dims;
  static const std::vector<RuleRow> rows{
      {"shapley", ValueRule::Kind::shapley, false,
       rule_table::k_max_fold_players,
       "there are %d players (groups and single columns outside 'always'), "
       "but the exact method supports at most %d: combine columns into "
       "groups, or use method = \"sample\"",
       nullptr, true, {}},
      {"owen", ValueRule::Kind::table, true, k_max_table_players,
       "Owen values need every coalition of the columns outside 'always', "
       "and there are %d of them: at most %d are supported",
       rule_table::owen_weights, true, {}},
      {"dominance", ValueRule::Kind::dominance, false, k_max_table_players,
       "there are %d players (groups and single columns outside 'always'), "
       "but dominance statistics support at most %d: combine columns into "
       "groups",
       nullptr, false,
       {{"conditional", Dims::players_by_size, &PlayerOutputs::conditional},
        {"complete", Dims::players_by_players, &PlayerOutputs::complete}}},
      {"sample", ValueRule::Kind::sample, false, k_no_player_limit, nullptr,
       nullptr, true,
       {{"std.error", Dims::like_values, &PlayerOutputs::std_error}}},
  };
  return rows;
}

std::string rule_names(bool bootstrapped) {
  std::vector<std::string> names;
  for (const RuleRow& row : value_rules()) {
    if (!bootstrapped || row.bootstrapped) {
      names.push_back(std::string("\"") + row.name + "\"");
    }
  }
  std::string listed;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) listed += k + 1 == names.size() ? " or " : ", ";
    listed += names[k];
  }
  return listed;
}

const RuleRow& rule_named(const std::string& name) {
  for (const RuleRow& row : value_rules()) {
    if (name == row.name) return row;
  }
  Rcpp::stop("'rule' must be " + rule_names(false));
}

}  // namespace glide
