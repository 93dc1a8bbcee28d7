#include "shapley/shapley.h"

#include "attributes/outputs.h"
#include "run/run.h"
#include "shapley/players.h"
#include "shapley/rule_table.h"
#include "shapley/shap_call.h"
#include "subsets/subsets.h"

#include <Rcpp.h>

#include <algorithm>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace glide {

std::vector<int> union_of_columns(const Players& given) {
  std::vector<std::pair<int, int>> column_union;
  for (int k = 0; k < given.n_players(); ++k) {
    for (int j : given.members[k]) column_union.emplace_back(j, k);
  }
  std::sort(column_union.begin(), column_union.end());
  std::vector<int> union_of;
  for (const auto& cu : column_union) union_of.push_back(cu.second);
  return union_of;
}

// Named rather than anonymous: the test harness compiles every source into
// one unit, where anonymous namespaces of different files would meet.
namespace players_call {

// Players numbered 1, 2, ... in order of their first column, 0 for a
// control; anything else is refused (the R functions never send it).
Players players_of(const std::vector<int>& player_of) {
  Players players;
  players.n_columns_ = static_cast<int>(player_of.size());
  for (int j = 0; j < players.n_columns_; ++j) {
    const int k = player_of[j];
    if (k == 0) {
      players.always.push_back(j);
      continue;
    }
    if (k < 0 || k > players.n_players() + 1) {
      Rcpp::stop("'players' must number the players 1, 2, ... in order of "
                 "their first column, and give 0 for a column in every model");
    }
    if (k > players.n_players()) players.members.resize(k);
    players.members[k - 1].push_back(j);
  }
  return players;
}

// Owen values walk the coalitions of the columns that are not controls, each
// its own player; the unions are the players given.
Players columns_as_players(const Players& given) {
  Players columns;
  columns.n_columns_ = given.n_columns();
  columns.always = given.always;
  for (const std::vector<int>& members : given.members) {
    for (int j : members) columns.members.push_back({j});
  }
  std::sort(columns.members.begin(), columns.members.end());
  return columns;
}

void check_names(SEXP names, int count, const char* what) {
  if (Rf_isNull(names) || (Rf_isString(names) && Rf_length(names) == count)) {
    return;
  }
  Rcpp::stop("'%s' must be NULL or %d names", what, count);
}

// Units of orders every sampled window draws before its standard errors
// may stop it: fewer give standard errors too rough to trust for intervals
// of 1.96 of them. Balanced units are cheap for the few players they are
// used for, and their standard errors gain most from more of them.
constexpr int k_min_sampled_units = 20;
constexpr int k_min_balanced_units = 30;

void check_player_count(const Players& tree_players, const RuleRow& rule) {
  const int count = tree_players.n_players();
  if (count < 1) {
    Rcpp::stop("every column of 'x' is in 'always': at least one column "
               "must be left to split R-squared among");
  }
  if (count > rule.max_players) {
    Rcpp::stop(rule.too_many, count, rule.max_players);
  }
}

SEXP split_among_players(int n, int q, SEXP source, SEXP y, bool by_response,
                         const Players& given, const Players& tree_players,
                         const RuleRow& rule, SEXP value_names,
                         SEXP player_names, const TableRule* read_from_table,
                         const std::vector<double>& sampling,
                         bool drop_dependent, const ComputeValues& compute) {
  using Shape = glide::OutputSeries::Shape;
  const int P = given.n_players();
  const int n_values = tree_players.n_players();
  const Rcpp::RObject sizes(glide::unwinding_r_jumps([&] {
    SEXP names = Rf_protect(Rf_allocVector(STRSXP, P));
    for (int k = 0; k < P; ++k) {
      SET_STRING_ELT(names, k, Rf_mkChar(std::to_string(k).c_str()));
    }
    Rf_unprotect(1);
    return names;
  }));
  std::vector<glide::OutputSeries> series{
      {"values", Shape::matrix, n_values, value_names},
      {"r.squared.always", Shape::source_column, 1, R_NilValue}};
  // the rule's own series, after these two: the targets below count on it
  for (const RuleSeries& own : rule.series) {
    switch (own.dims) {
      case RuleSeries::Dims::like_values:
        series.push_back({own.name, Shape::matrix, n_values, value_names});
        break;
      case RuleSeries::Dims::players_by_size:
        series.push_back({own.name, Shape::array, P, player_names, P, sizes});
        break;
      case RuleSeries::Dims::players_by_players:
        series.push_back(
            {own.name, Shape::array, P, player_names, P, player_names});
        break;
    }
  }
  // last, after the series whose places the targets below count on
  const int why_na_series = static_cast<int>(series.size());
  series.push_back({"why.na", Shape::source_column, 1, R_NilValue});
  const int dropped_series = why_na_series + 1;
  if (drop_dependent) {
    series.push_back({"dropped", Shape::source_column, 1, R_NilValue});
  }
  const glide::CallOutputs outputs(n, q, source, series);
  std::vector<glide::PlayerOutputs> targets;
  const bool has_always = !given.always.empty();
  for (int z = 0; z < q; ++z) {
    double* always = outputs.values(z, 1);
    if (!has_always) std::fill(always, always + n, NA_REAL);
    double* dropped = nullptr;
    if (drop_dependent) {
      dropped = outputs.values(z, dropped_series);
      std::fill(dropped, dropped + n, 0.0);
    }
    double* why_na = outputs.values(z, why_na_series);
    std::fill(why_na, why_na + n, 0.0);
    glide::PlayerOutputs target{outputs.values(z, 0),
                                has_always ? always : nullptr, nullptr,
                                nullptr};
    for (std::size_t k = 0; k < rule.series.size(); ++k) {
      target.*(rule.series[k].target) = outputs.values(z, 2 + k);
    }
    target.dropped = dropped;
    target.why_na = why_na;
    targets.push_back(target);
  }

  // The Shapley value is folded during the walk; read from the table of
  // every coalition only when a rule to read it is given.
  const bool shapley_table =
      rule.kind == glide::ValueRule::Kind::shapley &&
      read_from_table != nullptr;
  if (shapley_table && n_values > glide::k_max_table_players) {
    Rcpp::stop("there are %d players, but a table of coalitions holds at "
               "most %d", n_values, glide::k_max_table_players);
  }
  std::unique_ptr<glide::TableRule> own_table;
  if (rule.table_rule != nullptr) own_table = rule.table_rule(given);
  std::unique_ptr<glide::Dominance> dominance;
  if (rule.kind == glide::ValueRule::Kind::dominance) {
    dominance = glide::allocated_or_fail(
        "the dominance tables", std::ldexp(1.0, P),
        [&] { return std::make_unique<glide::Dominance>(P); });
  }
  const glide::ValueRule::Kind kind =
      shapley_table ? glide::ValueRule::Kind::table : rule.kind;
  const glide::TableRule* table =
      shapley_table ? read_from_table : own_table.get();
  glide::ValueRule value_rule{kind, table, dominance.get()};
  value_rule.drop_dependent = drop_dependent;
  value_rule.lanes = glide::simd_lanes_wanted();
  if (kind == glide::ValueRule::Kind::sample) {
    const auto in = [](double v, double low, double high) {
      return std::isfinite(v) && v >= low && v <= high;
    };
    const auto whole = [&in](double v, double low, double high) {
      return in(v, low, high) && v == std::floor(v);
    };
    // a fifth entry 0 draws the orders of a pair independently, for the
    // benchmark's comparison of the two designs; a sixth gives the row of
    // the whole series the data start at, so that a block of its rows
    // draws the orders the whole series does
    if (sampling.size() < 4 || sampling.size() > 6 ||
        !(sampling[0] > 0.0) || !std::isfinite(sampling[0]) ||
        !whole(sampling[1], 2.0, 2147483647.0) ||
        !whole(sampling[2], 0.0, 2147483647.0) ||
        !whole(sampling[3], 0.0, 2147483647.0) ||
        (sampling.size() == 6 && !whole(sampling[5], 0.0, 2147483647.0))) {
      Rcpp::stop("'sampling' must give the tolerance, the most orders and "
                 "the seed");
    }
    value_rule.sampling = {sampling[0], static_cast<int>(sampling[1]),
                           n_values <= glide::k_max_balanced_players
                               ? k_min_balanced_units
                               : k_min_sampled_units,
                           sampling.size() < 5 || sampling[4] != 0.0};
    value_rule.seed = (static_cast<std::uint64_t>(sampling[2]) << 31) ^
                      static_cast<std::uint64_t>(sampling[3]);
    if (sampling.size() == 6) {
      value_rule.first_row = static_cast<std::uint64_t>(sampling[5]);
    }
  }
  compute(value_rule, targets);
  return outputs.finish(y, by_response);
}

}  // namespace players_call

}  // namespace glide

SEXP glide_players(const SEXP& x_given, const SEXP& y_given,
                   const glide::WindowOptions& opt,
                   const std::vector<int>& player_of,
                   const glide::RuleRow& rule, SEXP value_names,
                   SEXP player_names,
                   const glide::TableRule* read_from_table,
                   const std::vector<double>& sampling) {
  using namespace glide::players_call;
  glide::check_thread_setting();
  const Rcpp::RObject x(x_given);
  const Rcpp::RObject y(y_given);
  const int n = Rf_nrows(x);
  const bool y_is_matrix = Rf_isMatrix(y);
  const int q = y_is_matrix ? Rf_ncols(y) : 1;

  const glide::Players given = players_of(player_of);
  const glide::Players tree_players =
      rule.columns_play ? columns_as_players(given) : given;
  check_player_count(tree_players, rule);
  const int P = given.n_players();
  const int n_values = tree_players.n_players();
  check_names(value_names, n_values, "value_names");
  check_names(player_names, P, "player_names");

  const bool online_ok =
      checked_call(n, y_is_matrix ? Rf_nrows(y) : Rf_length(y), q, opt);
  const bool show_progress = q > 0 && glide::progress_wanted();
  return split_among_players(
      n, q, x, y, y_is_matrix && q != 1, given, tree_players, rule,
      value_names, player_names, read_from_table, sampling,
      opt.drop_dependent,
      [&](const glide::ValueRule& value_rule,
          const std::vector<glide::PlayerOutputs>& targets) {
        glide::compute_windows(x, y, q, opt, online_ok, show_progress,
                               tree_players, value_rule, targets);
      });
}
