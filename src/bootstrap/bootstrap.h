#ifndef TIDEWISE_BOOTSTRAP_BOOTSTRAP_H
#define TIDEWISE_BOOTSTRAP_BOOTSTRAP_H

// The bootstrap of the Shapley split: replicates of every window's values
// under random row weights, summarised per window without ever holding the
// replicates of the whole series.

#include "checks/checks.h"
#include "shapley/rule_table.h"
#include "shapley/shapley.h"

#include <Rcpp.h>

#include <cstdint>
#include <vector>

namespace glide {

// How the replicates are drawn and summarised.
struct BootSettings {
  int replicates;
  int block;           // rows per block of one multiplier
  double lower_prob;   // the interval's quantiles of the replicates
  double upper_prob;
  std::uint64_t seed;
  // pairs of players (0-based) whose difference is summarised, flattened
  std::vector<int> compare;
  // windows (0-based rows, increasing) whose replicates are returned whole
  std::vector<int> keep;
  // a rule the bootstrap takes (RuleRow::bootstrapped): shapley, owen (one
  // value per column outside 'always') or sample
  const RuleRow* rule = nullptr;
  // sample: the tolerance, the most orders and the orders' seed
  double tolerance = 0.0;
  int max_orders = 0;
  std::uint64_t order_seed = 0;
};

// The block multiplier (Bayesian) bootstrap of the Shapley values of a
// matrix x with players player_of (0 for a control, as glide_players()),
// or their Owen values, or their Shapley values sampled from orders:
// replicate r weighs row t of every window by its window weight times a
// multiplier drawn from the exponential distribution with mean 1, one per
// block of `block` rows, the same in every window. Per response, a list of
// n-row matrices: "std.error", "lower", "upper" and "median" (n x P, the
// replicates' standard deviation and quantiles), "r.squared" (n x 4:
// standard error, lower, upper and median of the full R-squared), "compare"
// (n x 3 per pair of compared players: the share of replicates in which the
// first is ahead, ties counting one half, then the lower and upper
// quantiles of the first minus the second) and "replicates" (R x (P + 1) x
// the kept windows: every replicate's values and full R-squared, NA where a
// replicate's window was not fitted). R thread.
SEXP glide_shap_boot(const SEXP& x, const SEXP& y, const WindowOptions& opt,
                     const std::vector<int>& player_of,
                     const BootSettings& settings);

}  // namespace glide

#endif  // TIDEWISE_BOOTSTRAP_BOOTSTRAP_H
