/*
 * Builds the rows that describe each value rule and finds them by the name R passes. Each builder
 * starts from the RuleRow defaults and sets what differs. value_rules() gathers the rows into one
 * list, which both the lookup and the refusal text scan, so a row added there is found and listed
 * at once.
 */
#include "shapley/rule_table.h"

#include <Rcpp.h>

#include <cstddef>

namespace glide {

// Named rather than anonymous: the test harness compiles every source into
// one unit, where anonymous namespaces of different files would meet.
namespace rule_table {

using Dims = RuleSeries::Dims;

// Most players of the folded Shapley value: its coalitions are counted in
// 32-bit masks, and 2^30 of them per window take minutes.
constexpr int k_max_fold_players = 30;

RuleRow shapley() {
  RuleRow row;
  row.name = "shapley";
  row.kind = ValueRule::Kind::shapley;
  row.max_players = k_max_fold_players;
  row.too_many =
      "there are %d players (groups and single columns outside 'always'), "
      "but the exact method supports at most %d: combine columns into "
      "groups, or use method = \"sample\"";
  return row;
}

RuleRow owen() {
  RuleRow row;
  row.name = "owen";
  row.kind = ValueRule::Kind::table;
  row.columns_play = true;
  // Counts columns here, not unions: 20 columns already mean 2^20 doubles, 8 MiB of table per
  // response.
  row.max_players = k_max_table_players;
  row.too_many =
      "Owen values need every coalition of the columns outside 'always', "
      "and there are %d of them: at most %d are supported";
  // Captures nothing, so it converts to the plain function pointer the row holds; the caller owns
  // the reader.
  row.table_rule = [](const Players& given) -> std::unique_ptr<TableRule> {
    return std::make_unique<OwenWeights>(union_of_columns(given));
  };
  return row;
}

RuleRow dominance() {
  RuleRow row;
  row.name = "dominance";
  row.kind = ValueRule::Kind::dominance;
  row.max_players = k_max_table_players;
  row.too_many =
      "there are %d players (groups and single columns outside 'always'), "
      "but dominance statistics support at most %d: combine columns into "
      "groups";
  row.bootstrapped = false;
  row.series = {
      {"conditional", Dims::players_by_size, &PlayerOutputs::conditional},
      {"complete", Dims::players_by_players, &PlayerOutputs::complete}};
  return row;
}

RuleRow sample() {
  RuleRow row;
  row.name = "sample";
  row.kind = ValueRule::Kind::sample;
  // The player limit stays at its default, as no coalitions are tabulated or walked.
  row.series = {{"std.error", Dims::like_values, &PlayerOutputs::std_error}};
  return row;
}

}  // namespace rule_table

const std::vector<RuleRow>& value_rules() {
  // Built on the first call and kept until exit, so references to its rows stay valid.
  static const std::vector<RuleRow> rows{
      rule_table::shapley(), rule_table::owen(), rule_table::dominance(),
      rule_table::sample()};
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
    // With three names the separators are ", " then " or "; a single name gets none.
    if (k > 0) listed += k + 1 == names.size() ? " or " : ", ";
    listed += names[k];
  }
  return listed;
}

const RuleRow& rule_named(const std::string& name) {
  for (const RuleRow& row : value_rules()) {
    if (name == row.name) return row;
  }
  // Throws, so no return is needed after it.
  Rcpp::stop("'rule' must be " + rule_names(false));
}

}  // namespace glide
