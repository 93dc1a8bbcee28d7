#ifndef TIDEWISE_WINDOW_STATS_WINDOW_STATS_H
#define TIDEWISE_WINDOW_STATS_WINDOW_STATS_H

#include <RcppArmadillo.h>
#include <RcppParallel.h>

#include <cmath>
#include <cstddef>

namespace glide {

// Per-window statistics of the joined data matrix xy (regressors first, the
// response last), one entry per window end row i:
//   n_obs[i]            complete rows in the window
//   sum_w[i]            their sum of weights
//   mean_xy(i, a)       weighted mean of column a (0 without intercept)
//   cross_prod(a, b, i) weighted cross-product of columns a and b, centred on
//                       the means with intercept; NA below min_obs rows
// Row l of window i (k = i - l rows back) carries weights[n - 1 - k], whether
// or not the rows in between are complete.
//
// Both workers share these fields and fill the same arrays; they differ only
// in how they walk the data.
class GlideCrossProdMatXX : public RcppParallel::Worker {
 public:
  GlideCrossProdMatXX(const RcppParallel::RMatrix<double> data, int n,
                      int n_rows, int n_cols, int width,
                      const arma::vec& weights, bool intercept, int min_obs,
                      const arma::uvec& any_na, bool mark_na,
                      arma::vec& n_obs, arma::vec& sum_w, arma::mat& mean_xy,
                      arma::cube& cross_prod)
      : data(data), n(n), n_rows(n_rows), n_cols(n_cols), width(width),
        weights(weights), intercept(intercept), min_obs(min_obs),
        any_na(any_na), mark_na(mark_na), n_obs(n_obs), sum_w(sum_w),
        mean_xy(mean_xy), cross_prod(cross_prod) {}

 protected:
  // A row counts for the pair (a, b) when it is complete.
  bool is_valid(int row, int a, int b) const {
    return any_na[row] == 0 && !std::isnan(data(row, a)) &&
           !std::isnan(data(row, b));
  }

  // The weight of the row k positions back from the newest row.
  double weight_at(int k) const { return weights[n - 1 - k]; }

  // Writes the reported cross-product of the pair to both triangles.
  void store_cross_prod(int a, int b, int i, double value) {
    cross_prod(a, b, i) = value;
    cross_prod(b, a, i) = cross_prod(a, b, i);
  }

  const RcppParallel::RMatrix<double> data;
  const int n;
  const int n_rows;
  const int n_cols;
  const int width;
  const arma::vec weights;
  const bool intercept;
  const int min_obs;
  const arma::uvec any_na;
  const bool mark_na;
  arma::vec& n_obs;
  arma::vec& sum_w;
  arma::mat& mean_xy;
  arma::cube& cross_prod;
};

// Recomputes every window from its rows: one task per window and unordered
// column pair, the diagonal included, so that all threads stay busy even for
// few columns. Any weights.
class GlideCrossProdOfflineMatXX : public GlideCrossProdMatXX {
 public:
  using GlideCrossProdMatXX::GlideCrossProdMatXX;
  void operator()(std::size_t begin, std::size_t end);

 private:
  void window_pair(int i, int a, int b);
};

// Carries decayed running sums down the rows: one task per column a, making
// one pass over all rows for each pair (a, b), b <= a. Valid only for equal
// or exponentially decaying weights; costs the same whatever the width.
class GlideCrossProdOnlineMatXX : public GlideCrossProdMatXX {
 public:
  using GlideCrossProdMatXX::GlideCrossProdMatXX;
  void operator()(std::size_t begin, std::size_t end);

 private:
  void pair_pass(int a, int b);
};

// Number of tasks of each worker over a data matrix of n_rows x n_cols.
std::size_t offline_task_count(int n_rows, int n_cols);
std::size_t online_task_count(int n_cols);

}  // namespace glide

#endif  // TIDEWISE_WINDOW_STATS_WINDOW_STATS_H
