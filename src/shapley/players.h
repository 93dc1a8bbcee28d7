#ifndef TIDEWISE_SHAPLEY_PLAYERS_H
#define TIDEWISE_SHAPLEY_PLAYERS_H

// Who plays, by which rule, and where each response's values go: what a
// call settles before the windows are worked through.

#include "subsets/subsets.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace glide {

// Most players whose coalitions a window may tabulate (2^P values per
// response and thread) or judge one by one near the solvability limit.
constexpr int k_max_table_players = 20;

// Who plays in every window: the columns of x each player is made of, and
// the columns kept in every model (controls, partialled out before the
// players). Players are numbered in order of their first column.
struct Players {
  // Every column of p its own player, none always in: the plain split.
  static Players each_column(int p);

  int n_columns() const { return n_columns_; }
  int n_players() const { return static_cast<int>(members.size()); }
  bool singletons() const;
  // The columns in the order the window system takes them: the controls,
  // then each player's columns, player by player.
  std::vector<int> column_order() const;
  std::vector<int> block_sizes() const;

  std::vector<std::vector<int>> members;
  std::vector<int> always;
  int n_columns_ = 0;
};

// What a window's coalition R-squared values become: a row of the rule
// table (shapley/rule_table.h) settled for one call.
struct ValueRule {
  // How the windows reach the rule, the one switch of the window worker:
  // shapley: the Shapley value folded during the walk (ShapleyFold);
  // dominance: the same with the table the dominance statistics read.
  // table: values read from the table of every coalition by a TableRule
  // (Owen values).
  // sample: the Shapley value estimated from random orders of the players.
  enum class Kind { shapley, table, dominance, sample };

  bool needs_table() const {
    return kind != Kind::shapley && kind != Kind::sample;
  }
  bool folds() const {
    return kind == Kind::shapley || kind == Kind::dominance;
  }

  Kind kind;
  const TableRule* table;      // table
  const Dominance* dominance;  // dominance
  // sample: the call's seed, the row of the whole series the data start
  // at, and when to stop
  std::uint64_t seed = 0;
  std::uint64_t first_row = 0;
  OrderSampler::Settings sampling{0.0, 0, 0};
  // A window whose columns are linearly dependent: its values from the span
  // of each coalition's columns (dependent columns dropped, as lm() drops
  // aliased ones) rather than NA.
  bool drop_dependent = false;
  // The exact walks may take windows four at a time (simd_lanes_wanted(),
  // settled once per call on the R thread).
  bool lanes = false;
};

// Where the results of one response go, n rows each (column-major): the
// values (one column per player, or per column of x for Owen values); the
// R-squared of the controls alone; for dominance, the conditional (n x P x
// P sizes) and complete (n x P x P) statistics. Null for what is not kept.
struct PlayerOutputs {
  double* values;
  double* always_r_squared;
  double* conditional;
  double* complete;
  double* std_error = nullptr;  // sampled values' standard errors
  // 1 for a window whose values dropped dependent columns, 0 otherwise
  double* dropped = nullptr;
  // why each window has no values (NaReason), 0 where it has them
  double* why_na = nullptr;
};

// For Owen values: the player of every column outside the controls, in the
// order of the columns, which the unions read their coalitions by.
std::vector<int> union_of_columns(const Players& given);

}  // namespace glide

#endif  // TIDEWISE_SHAPLEY_PLAYERS_H
