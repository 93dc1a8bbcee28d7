#ifndef TIDEWISE_SUBSETS_ORDER_SAMPLER_H
#define TIDEWISE_SUBSETS_ORDER_SAMPLER_H

#include "subsets/keyed_stream.h"

#include <vector>

namespace glide {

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
               KeyedStream& stream, const Settings& settings, double* values,
               double* std_error);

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
  std::vector<double> M_;  // the ordered system, its factor, a response
  std::vector<double> gains_;
  std::vector<double> reverse_gains_;
  std::vector<double> unit_sum_;
  std::vector<int> players_;
  std::vector<int> positions_;
  std::vector<double> mean_;
  std::vector<double> m2_;
};

}  // namespace glide

#endif  // TIDEWISE_SUBSETS_ORDER_SAMPLER_H
