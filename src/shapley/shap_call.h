#ifndef TIDEWISE_SHAPLEY_SHAP_CALL_H
#define TIDEWISE_SHAPLEY_SHAP_CALL_H

// What the calls on a matrix x share: the run of every window of every
// response through a value rule.

#include "checks/checks.h"
#include "shapley/players.h"
#include "shapley/rule_table.h"
#include "shapley/shapley.h"

#include <functional>

#include <vector>

namespace glide {

// Every window of every response of the matrix x through the value rule,
// into the outputs. online_ok and show_progress were settled before any
// working memory. R thread; runs its parallel sections in runs between
// which it looks for an interrupt.
void compute_windows(SEXP x, SEXP y, int q,
                     const WindowOptions& opt, bool online_ok,
                     bool show_progress, const Players& players,
                     const ValueRule& rule,
                     const std::vector<PlayerOutputs>& outputs);
// The same on columns given by pointers: x n x p and y n x q, column-major.
void compute_windows(const double* x, const double* y, int n, int q,
                     const WindowOptions& opt, bool online_ok,
                     bool show_progress, const Players& players,
                     const ValueRule& rule,
                     const std::vector<PlayerOutputs>& outputs);

namespace players_call {
// The players of player_of: column j belongs to player player_of[j]
// (numbered from 1 in order of first column), or is a control (0).
Players players_of(const std::vector<int>& player_of);
// The players whose coalitions the tree walks: each column alone for Owen
// values, the players given otherwise.
Players columns_as_players(const Players& given);
// Refuses names that are neither NULL nor `count` strings.
void check_names(SEXP names, int count, const char* what);
// Refuses more players than the rule supports.
void check_player_count(const Players& tree_players, const RuleRow& rule);

// Fills the outputs of every response through the value rule.
using ComputeValues = std::function<void(
    const ValueRule& rule, const std::vector<PlayerOutputs>& outputs)>;

// The outputs of a call with players (see glide_players()), n rows per
// series named and dated after `source`, filled by `compute` with the value
// rule the call asks for: what glide_players() and cov_players() share once
// their own checks are done. R thread.
SEXP split_among_players(int n, int q, SEXP source, SEXP y, bool by_response,
                         const Players& given, const Players& tree_players,
                         const RuleRow& rule, SEXP value_names,
                         SEXP player_names, const TableRule* read_from_table,
                         const std::vector<double>& sampling,
                         bool drop_dependent, const ComputeValues& compute);
}  // namespace players_call

}  // namespace glide

#endif  // TIDEWISE_SHAPLEY_SHAP_CALL_H
