#ifndef TIDEWISE_WINDOW_STATS_WINDOW_STATS_H
#define TIDEWISE_WINDOW_STATS_WINDOW_STATS_H

#include "checks/checks.h"

// Armadillo as RcppArmadillo configures it, and Rcpp, without
// RcppArmadillo's conversions between the two, which nothing here uses.
#include <RcppArmadilloForward.h>
#include <Rcpp.h>
#include <RcppParallel/Common.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Missing-value flags, window slots and subset tables are counted in 32-bit
// Armadillo indices (check_stats_size() refuses what they cannot hold).
static_assert(sizeof(arma::uword) == sizeof(std::uint32_t),
              "Armadillo must use 32-bit element indices");

namespace glide {

// Read-only view of the data columns: regressors first, then the response
// (or several responses), each a run of n_rows doubles. The columns may live
// in different R objects, so that several responses can share the regressors
// without copying them.
class DataColumns {
 public:
  DataColumns(std::vector<const double*> columns, int n_rows)
      : columns_(std::move(columns)), n_rows_(n_rows) {}

  double operator()(int row, int col) const { return columns_[col][row]; }
  const double* column(int col) const { return columns_[col]; }
  int n_rows() const { return n_rows_; }
  int n_cols() const { return static_cast<int>(columns_.size()); }

 private:
  std::vector<const double*> columns_;
  int n_rows_;
};

// The column pairs (a, b), b <= a, whose cross-products are computed, and
// the slot of each in a window's column of pair_cross. The pairs of column a
// take the slots [column_begin[a], column_begin[a + 1]), b increasing. The
// last slot is always the pair (last column, last column).
struct PairLayout {
  std::vector<int> first;
  std::vector<int> second;
  std::vector<int> column_begin;

  int n_pairs() const { return static_cast<int>(first.size()); }
  int n_cols() const { return static_cast<int>(column_begin.size()) - 1; }

  // Every pair of n_cols columns.
  static PairLayout every_pair(int n_cols);
  // p regressors with each other, and each of q responses (columns p to
  // p + q - 1) with every regressor and with itself: what regressions of one
  // response at a time need, without the pairs of two responses.
  static PairLayout regressors_and_responses(int p, int q);
};

// Per-window statistics of the data columns, one entry per window end row i
// (see GlideCrossProdMatXX): the pairs of `layout` and the arrays the
// workers fill, zero until they do. They hold a run of `capacity()` windows
// at a time: window i sits in slot i - first_window, so that a call can keep
// the statistics of the windows it is working on rather than of the whole
// series.
struct WindowStats {
  WindowStats(int capacity, PairLayout pairs);

  int capacity() const { return static_cast<int>(n_obs.n_elem); }
  int slot(int i) const { return i - first_window; }

  PairLayout layout;
  int first_window = 0;
  arma::vec n_obs;
  arma::vec sum_w;
  arma::mat mean_xy;
  arma::mat pair_cross;
  // Per slot and column (slot-major): the exponent e of the power of two
  // 2^e the window's column was scaled by when rescale_windows() summed the
  // window again (exact_scale.h); 0 for a window read as computed.
  std::vector<int> exponents;

  int exponent(int w, int c) const {
    return exponents[static_cast<std::size_t>(w) * layout.n_cols() + c];
  }
};

// Per-window statistics of the data columns, one entry per window end row i,
// in slot s = stats.slot(i):
//   n_obs[s]            complete rows in the window
//   sum_w[s]            their sum of weights
//   mean_xy(s, a)       weighted mean of column a (0 without intercept)
//   pair_cross(v, s)    weighted cross-product of the columns of pair v,
//                       centred on the means with intercept; NA below
//                       min_obs rows
// Row l of window i (k = i - l rows back) carries weights[n - 1 - k], whether
// or not the rows in between are complete, times the row's own factor when
// the options give row factors.
//
// Both workers share these fields and fill the same arrays; they differ only
// in how they walk the data.
class GlideCrossProdMatXX : public RcppParallel::Worker {
 public:
  // The columns of data, the options of the call, the rows flagged missing,
  // and the statistics to fill with their layout.
  GlideCrossProdMatXX(const DataColumns& data, const WindowOptions& opt,
                      const arma::uvec& any_na, WindowStats& stats)
      : data(data), layout(stats.layout),
        n(static_cast<int>(opt.weights.n_elem)), n_rows(data.n_rows()),
        n_cols(layout.n_cols()), width(opt.width), weights(opt.weights),
        intercept(opt.intercept), min_obs(opt.min_obs), any_na(any_na),
        mark_na(opt.mark_na), row_scale(opt.row_scale), stats(stats),
        n_obs(stats.n_obs), sum_w(stats.sum_w),
        mean_xy(stats.mean_xy), pair_cross(stats.pair_cross) {}

 protected:
  // A row counts for the pair (a, b) when it is complete.
  bool is_valid(int row, int a, int b) const {
    return any_na[row] == 0 && !std::isnan(data(row, a)) &&
           !std::isnan(data(row, b));
  }

  // The weight of the row k positions back from the newest row.
  double weight_at(int k) const { return weights[n - 1 - k]; }
  // A row's own factor on its window weight; 1 without row factors, which
  // leaves every product as it was.
  double scale_of(int row) const {
    return row_scale == nullptr ? 1.0 : row_scale[row];
  }

  // Where the statistics of window i go.
  int slot(int i) const { return stats.slot(i); }

  // Window-level figures are written once, by the pair of the last column
  // with itself; means by the pair of each column with itself.
  bool writes_counts(int a, int b) const {
    return a == n_cols - 1 && b == n_cols - 1;
  }

  const DataColumns& data;
  const PairLayout& layout;
  const int n;
  const int n_rows;
  const int n_cols;
  const int width;
  const arma::vec weights;
  const bool intercept;
  const int min_obs;
  const arma::uvec any_na;
  const bool mark_na;
  const double* const row_scale;
  const WindowStats& stats;
  arma::vec& n_obs;
  arma::vec& sum_w;
  arma::mat& mean_xy;
  arma::mat& pair_cross;
};

// Recomputes every window from its rows: one task per window, so a run of
// windows is a run of tasks. Any weights. A window's complete rows are
// read in blocks: the weighted sums of every column first (the means), then
// every column's centred values once, and every pair's co-moment from them,
// several pairs of a column at a time. Each sum still runs over
// the rows from the newest back, in extended precision, so that a pair's
// statistics are those of the pair alone to the bit: a row is complete for
// every pair at once, since any_na flags a missing value in any column.
class GlideCrossProdOfflineMatXX : public GlideCrossProdMatXX {
 public:
  using GlideCrossProdMatXX::GlideCrossProdMatXX;
  void operator()(std::size_t begin, std::size_t end);

 private:
  struct Workspace;
  void window(int i, Workspace& ws) const;
  int gather_block(int i, int k_first, int k_last, Workspace& ws) const;
  void add_sums(int a0, int n_at_once, int m, Workspace& ws) const;
  void add_pairs(int a, int v0, int n_at_once, int m, Workspace& ws) const;
  void mark_missing(int i) const;
};

// The two sections of the online statistics: every column with itself, then
// the pairs of two columns, whose accuracy is judged against the first.
enum class OnlineStage { diagonals, cross_pairs };

// Carries decayed running sums down the rows: one task per column a, making
// one pass over the rows for each of its pairs. Valid only for equal or
// exponentially decaying weights; costs the same whatever the width. The
// sums carry a bound on their rounding error and are formed afresh from the
// window's rows when it is no longer small against the window's statistics,
// so that a value far larger than the rest, or an infinite one, leaves no
// trace once it has left the window. Run it through run_online_stats().
//
// The passes go through the windows run by run (set_run(), all windows at
// once unless told otherwise): each pass keeps where it stopped and carries
// on from there in the next run, so that the statistics are the same to the
// bit however the windows are cut.
class GlideCrossProdOnlineMatXX : public GlideCrossProdMatXX {
 public:
  GlideCrossProdOnlineMatXX(const DataColumns& data, const WindowOptions& opt,
                            const arma::uvec& any_na, WindowStats& stats);
  ~GlideCrossProdOnlineMatXX();
  // The windows [first, last) the next sections fill, in order: first is
  // where the previous run ended, and the run fits the statistics.
  void set_run(int first, int last);
  void set_stage(OnlineStage next);
  // Tasks of the current section: one per column, then one per group of
  // pairs of two columns.
  std::size_t task_count() const;
  void operator()(std::size_t begin, std::size_t end);

 private:
  struct Sums;
  struct Bounds;
  struct Fresh;
  struct ColumnCarry;
  struct PairCarry;
  struct CrossLane;
  void column_pass(int v);
  template <int K>
  void cross_passes(const int* pairs);
  void cross_step(CrossLane& lane, int j);
  template <int K, bool Decays, bool SharedFirst>
  int quick_rows(CrossLane* lane, int j);
  void report(int v, int j, int a, int b, int count, long double co_moment);
  bool drifted(const Sums& s, const Bounds& e, int count, double scale) const;
  Fresh refresh_column(int j, int a, bool all_zero, bool any_valid,
                       long double mean) const;
  long double fresh_co_moment(int j, int a, int b, long double mean_a,
                              long double mean_b,
                              double* size_terms = nullptr,
                              double* size_centred = nullptr) const;
  std::size_t column_row(int j, int a) const {
    return static_cast<std::size_t>(a) * stats.capacity() + slot(j);
  }

  OnlineStage stage = OnlineStage::diagonals;
  int run_first = 0;
  int run_last = 0;
  // Where each column's pass and each pair's stopped.
  std::vector<ColumnCarry> column_carry;
  std::vector<PairCarry> pair_carry;
  // The pairs of two columns whose passes run side by side
  // k_pairs_side_by_side at a time: a column's pairs with the columns before
  // it in groups of that many (which share the column's centred terms), the
  // rest after them.
  std::vector<int> cross_pairs;
  // The weight of the row that enters a window, the decay factor of the
  // rows already in it, and the weight a row carries when it leaves.
  double w_new = 0.0;
  double decay = 1.0;
  long double lambda = 1.0L;
  long double w_leave = 0.0L;
  // Per column and window of the run: whether the column's sums were formed
  // afresh there, and its mean, both written by the column's own pass and
  // read by its pairs with other columns.
  std::vector<unsigned char> refreshed;
  std::vector<long double> means;
};

// Runs both sections of the online statistics, one after the other, each
// through run_section(worker, n_tasks).
template <typename RunSection>
void run_online_stats(GlideCrossProdOnlineMatXX& worker,
                      const PairLayout& layout, RunSection run_section) {
  worker.set_stage(OnlineStage::diagonals);
  run_section(worker, static_cast<std::size_t>(layout.n_cols()));
  worker.set_stage(OnlineStage::cross_pairs);
  run_section(worker, worker.task_count());
}

// The statistics of one group's windows, a run of windows at a time, just
// ahead of the windows that read them: the one way every consumer (the
// split, the measures, the rolling regression) computes them. The online
// passes carry their sums from one run to the next, so the statistics are
// the same however the windows are cut; the windows that need it are then
// computed again at an exact scale (rescale_windows(), exact_scale.h), or
// left to the consumer's own slices where it asks for that
// (`Rescaling::in_consumer`: the rolling regression, whose windows are few
// operations each). R thread; the work runs in parallel sections unless
// `serial`.
class RunStatistics {
 public:
  enum class Rescaling { in_run, in_consumer };

  RunStatistics(const DataColumns& data, const WindowOptions& opt,
                const arma::uvec& any_na, WindowStats& stats, bool online,
                bool serial, Rescaling rescaling = Rescaling::in_run);
  ~RunStatistics();

  // The statistics of windows [first, last) into `stats`, whose first
  // window becomes `first`.
  void compute(int first, int last);

 private:
  const DataColumns& data_;
  const WindowOptions& opt_;
  const arma::uvec& any_na_;
  WindowStats& stats_;
  const bool serial_;
  const Rescaling rescaling_;
  std::unique_ptr<GlideCrossProdOnlineMatXX> online_;
  std::unique_ptr<GlideCrossProdOfflineMatXX> offline_;
};

// A call keeps the window statistics of a run of windows at a time: about
// this many bytes of them, with what goes with them, per group of responses,
// whatever the length of the series.
constexpr double k_stats_run_bytes = 8.0 * (1 << 20);

// Bytes of one window's statistics over n_cols columns and n_pairs pairs:
// counts, weights, means and cross-products, and the online passes' means
// (extended precision) and refresh marks per column.
inline double stats_bytes_per_window(int n_cols, double n_pairs) {
  return 8.0 * (n_pairs + n_cols + 2.0) + (16.0 + 1.0) * n_cols;
}

// Windows per run: `asked` when given (above 0), else as many as
// k_stats_run_bytes hold at bytes_per_window; at least `at_least`, at most n.
int windows_per_run(int asked, double bytes_per_window, int n, int at_least);

// Number of tasks of the per-window worker: one per window.
std::size_t offline_task_count(int n_rows, const PairLayout& layout);

// Estimated operations of one window's statistics over n_pairs column pairs,
// for planning runs and threads (only proportions matter): online, about ten
// per pair (a row enters and one leaves the running sums in extended
// precision, and the error bound follows them); per window, two passes
// (means, then the co-moment, about three operations a row) over the window
// per pair.
inline double stats_work(double n_pairs, int width, int n_rows, bool online) {
  return online ? 10.0 * n_pairs : 3.0 * n_pairs * std::min(width, n_rows);
}

// Why a window has no values, in the order the reasons are tried: the
// first that applies is the one given (the last is the fit's own
// judgement of its accuracy, window_accuracy()). R words them; the codes are those of
// the "why.na" series the routines return.
enum class NaReason : int {
  none = 0,          // the window has values
  too_short = 1,     // it holds fewer rows than a fit needs
  incomplete = 2,    // it holds enough rows, but too few complete ones
  non_finite = 3,    // enough complete rows, one of them with Inf or -Inf
  marked = 4,        // its newest row is incomplete, and mark_na is set
  singular = 5,      // none of these: the fit itself fails (dependent
                     // regressors, a constant response, zero weights)
  ill_conditioned = 6,  // the regressors are so nearly dependent that no
                        // value would keep the digits wanted
};

// The reasons of the windows of one group of responses that share their
// missing rows. Everything but the last is a matter of the window's rows,
// and is found here from counts over the rows; the infinite values are
// looked for only when a window needs it, once per call.
class NaReasons {
 public:
  // data: the p regressors, then the group's responses; any_na flags the
  // group's incomplete rows.
  NaReasons(const DataColumns& data, int p, const arma::uvec& any_na,
            const WindowOptions& opt);
  NaReasons(const NaReasons&) = delete;
  NaReasons& operator=(const NaReasons&) = delete;

  // Why window i has no values for response z of the group, given that it
  // has none.
  NaReason of(int i, int z) const;

 private:
  int rows_in(int i, const std::vector<int>& before) const;
  void find_infinite_rows() const;

  const DataColumns& data_;
  const int p_;
  const arma::uvec& any_na_;
  const int width_;
  const int needed_;
  const bool mark_na_;
  // complete rows up to each row
  std::vector<int> complete_before_;
  // per response, complete rows holding Inf or -Inf up to each row
  mutable std::once_flag infinite_once_;
  mutable std::vector<std::vector<int>> infinite_before_;
};

// The statistics of every pair as a symmetric n_cols x n_cols slice per
// window, as the regression workers read them.
arma::cube pair_cross_to_cube(const arma::mat& pair_cross,
                              const PairLayout& layout);

}  // namespace glide

#endif  // TIDEWISE_WINDOW_STATS_WINDOW_STATS_H
