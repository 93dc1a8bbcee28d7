#ifndef TIDEWISE_SHAPLEY_SHAP_CALL_H
#define TIDEWISE_SHAPLEY_SHAP_CALL_H

// What the calls on a matrix x share: the run of every window of every
// response through a value rule.

#include "checks/checks.h"
#include "shapley/players.h"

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
}  // namespace players_call

}  // namespace glide

#endif  // TIDEWISE_SHAPLEY_SHAP_CALL_H
