#include "bootstrap/bootstrap.h"

#include "run/run.h"
#include "shapley/players.h"
#include "shapley/shap_call.h"
#include "subsets/subsets.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace glide {

// Named rather than anonymous: the test harness compiles every source into
// one unit.
namespace boot_call {

// What the replicates of one run of windows take at once when a run of at
// least 'width' windows fits in it; beyond, a run holds 'width' windows, so
// that the rows before a run, which its first windows reach back to and
// every replicate computes again, never cost more than the run itself.
constexpr double k_chunk_bytes = 256.0 * 1024.0 * 1024.0;

// Most players of the exact split, as for glide_shap().
constexpr int k_max_boot_players = 30;

// Per pair of compared players, per window: the share of replicates in
// which the first is ahead, the quantiles of the difference at the
// interval's ends, its median and its standard error.
constexpr int k_compare_columns = 5;

// Units of orders a sampled window draws at least, as glide_shap() draws
// them (see glide_players.cpp).
constexpr int k_boot_min_balanced_units = 30;
constexpr int k_boot_min_sampled_units = 20;

// The seed of replicate r's orders: every replicate samples afresh, so that
// the replicates' spread holds the sampling error as well.
std::uint64_t replicate_order_seed(std::uint64_t seed, int replicate) {
  KeyedStream stream(seed, 0xb007ULL ^ (static_cast<std::uint64_t>(replicate)
                                        << 24));
  return stream.next();
}

// The multiplier of block b in replicate r: exponential with mean 1, from a
// stream keyed by both, so that it depends on neither the thread nor the
// run of windows that asks for it.
double multiplier(std::uint64_t seed, int replicate, long long block) {
  KeyedStream stream(seed, (static_cast<std::uint64_t>(replicate) << 40) ^
                               static_cast<std::uint64_t>(block + 1));
  const double u =
      (static_cast<double>(stream.next() >> 11) + 0.5) * 0x1.0p-53;
  return -std::log(u);
}

// Where replicate r's blocks start: its grid of blocks is shifted by a
// random number of rows, so that no pair of neighbouring rows is always
// split by a block boundary.
int block_offset(std::uint64_t seed, int replicate, int block) {
  KeyedStream stream(seed, static_cast<std::uint64_t>(replicate) << 40);
  return static_cast<int>(stream.below(static_cast<std::uint32_t>(block)));
}

// The quantile of values as R's quantile(type = 7) forms it, from the two
// order statistics it needs (selected, not sorted: a window of ten million
// replicates takes a fraction of a second). Reorders `values`.
double quantile(std::vector<double>& values, double prob) {
  const double h = (values.size() - 1) * prob;
  const std::size_t low = static_cast<std::size_t>(std::floor(h));
  const auto at_low = values.begin() + low;
  std::nth_element(values.begin(), at_low, values.end());
  if (low + 1 >= values.size()) return *at_low;
  const double next = *std::min_element(at_low + 1, values.end());
  return *at_low + (h - low) * (next - *at_low);
}

struct Summary {
  double std_error = NA_REAL;
  double lower = NA_REAL;
  double upper = NA_REAL;
  double median = NA_REAL;
};

// The standard deviation and the quantiles of the replicates that were
// fitted; NA with fewer than two of them. Reorders `values`.
Summary summarise(std::vector<double>& values, double lower_prob,
                  double upper_prob) {
  values.erase(std::remove_if(values.begin(), values.end(),
                              [](double v) { return std::isnan(v); }),
               values.end());
  Summary summary;
  if (values.size() < 2) return summary;
  long double mean = 0.0L;
  for (double v : values) mean += v;
  mean /= values.size();
  long double squares = 0.0L;
  for (double v : values) squares += (v - mean) * (v - mean);
  summary.std_error =
      static_cast<double>(std::sqrt(squares / (values.size() - 1.0L)));
  summary.lower = quantile(values, lower_prob);
  summary.upper = quantile(values, upper_prob);
  // the centre the intervals' spread is measured from (see R's
  // interval_ends())
  summary.median = quantile(values, 0.5);
  return summary;
}

// The share of fitted replicates in which a exceeds b, ties one half.
double share_ahead(const std::vector<double>& difference) {
  double ahead = 0.0;
  int fitted = 0;
  for (double d : difference) {
    if (std::isnan(d)) continue;
    ++fitted;
    ahead += d > 0.0 ? 1.0 : d == 0.0 ? 0.5 : 0.0;
  }
  return fitted == 0 ? NA_REAL : ahead / fitted;
}

struct ResponseResult {
  Rcpp::NumericMatrix std_error;
  Rcpp::NumericMatrix lower;
  Rcpp::NumericMatrix upper;
  Rcpp::NumericMatrix median;
  Rcpp::NumericMatrix r_squared;
  Rcpp::NumericMatrix compare;
  Rcpp::NumericVector replicates;  // R x (P + 1) x kept windows
};

// The replicates of one run of windows, per response, window and series
// (the players' values, then what the controls explain), the R replicates
// of each side by side, so that a window's summaries read them in one
// sweep.
struct ChunkReplicates {
  ChunkReplicates(int windows, int replicates, int n_series, int q)
      : windows(windows), replicates(replicates), n_series(n_series),
        values(static_cast<std::size_t>(windows) * replicates * n_series *
               q) {}

  double* of(int z, int window, int series) {
    return values.data() +
           ((static_cast<std::size_t>(z) * windows + window) * n_series +
            series) *
               replicates;
  }

  int windows;
  int replicates;
  int n_series;
  std::vector<double> values;
};

// One replicate's output for the rows of a run (rows x P values, and what
// the controls explain), kept until its own windows are copied into the
// chunk.
struct ReplicateRows {
  ReplicateRows(int rows, int n_players, int q, bool with_always)
      : rows(rows), values(static_cast<std::size_t>(rows) * n_players * q),
        always(with_always ? static_cast<std::size_t>(rows) * q : 0) {}

  int rows;
  std::vector<double> values;
  std::vector<double> always;
};

// Bytes the chunk of one run takes: every replicate of `windows` windows.
double chunk_bytes(int replicates, int windows, int n_series, int q) {
  return 8.0 * replicates * static_cast<double>(windows) * n_series * q;
}

// The machine's memory; 0 where the system does not say.
double physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0.0;
  return static_cast<double>(pages) * static_cast<double>(page_size);
}

// A run needs the replicates of at least min(width, n) windows at once: when
// that is more than the machine's memory, the call is refused before any
// work, with the size it would need.
void check_chunk_fits(double bytes, int replicates, int windows) {
  const double memory = physical_memory_bytes();
  if (memory <= 0.0 || bytes <= memory) return;
  Rcpp::stop("the bootstrap needs %.1f Mb to hold its %d replicates of %d "
             "windows at once, more than the memory of this machine: use "
             "fewer replicates, or a smaller 'width'",
             bytes / 1048576.0, replicates, windows);
}

// Summaries of the chunk's windows of response z into its result, window k
// of the chunk being row first + k. Looks for an interrupt or a time limit
// between windows: the summaries of a window of ten million replicates take
// tenths of a second.
void summarise_chunk(ChunkReplicates& chunk, int z, int first,
                     int n_players, bool with_always,
                     const BootSettings& settings,
                     const std::vector<int>& kept_at, ResponseResult& out,
                     RunPlanner& planner) {
  const int R = settings.replicates;
  const int P = n_players;
  const std::size_t kept_size = static_cast<std::size_t>(R) * (P + 1);
  const int n_pairs = static_cast<int>(settings.compare.size() / 2);
  std::vector<double> draws(R);
  std::vector<double> full(R);
  for (int k = 0; k < chunk.windows; ++k) {
    const int t = first + k;
    if (with_always) {
      std::copy_n(chunk.of(z, k, P), R, full.begin());
    } else {
      std::fill(full.begin(), full.end(), 0.0);
    }
    for (int j = 0; j < P; ++j) {
      const double* v = chunk.of(z, k, j);
      std::copy_n(v, R, draws.begin());
      for (int r = 0; r < R; ++r) full[r] += v[r];
      const Summary s = summarise(draws, settings.lower_prob, settings.upper_prob);
      out.std_error(t, j) = s.std_error;
      out.lower(t, j) = s.lower;
      out.upper(t, j) = s.upper;
      out.median(t, j) = s.median;
      draws.resize(R);
    }
    if (kept_at[t] >= 0) {
      // before the summaries reorder `full`
      double* kept = out.replicates.begin() + kept_size * kept_at[t];
      for (int j = 0; j < P; ++j) {
        std::copy_n(chunk.of(z, k, j), R, kept + static_cast<std::size_t>(j) * R);
      }
      std::copy_n(full.begin(), R, kept + static_cast<std::size_t>(P) * R);
    }
    const Summary s = summarise(full, settings.lower_prob, settings.upper_prob);
    out.r_squared(t, 0) = s.std_error;
    out.r_squared(t, 1) = s.lower;
    out.r_squared(t, 2) = s.upper;
    out.r_squared(t, 3) = s.median;
    full.resize(R);
    for (int m = 0; m < n_pairs; ++m) {
      const double* a = chunk.of(z, k, settings.compare[2 * m]);
      const double* b = chunk.of(z, k, settings.compare[2 * m + 1]);
      for (int r = 0; r < R; ++r) draws[r] = a[r] - b[r];
      out.compare(t, k_compare_columns * m) = share_ahead(draws);
      const Summary d =
          summarise(draws, settings.lower_prob, settings.upper_prob);
      out.compare(t, k_compare_columns * m + 1) = d.lower;
      out.compare(t, k_compare_columns * m + 2) = d.upper;
      out.compare(t, k_compare_columns * m + 3) = d.median;
      out.compare(t, k_compare_columns * m + 4) = d.std_error;
      draws.resize(R);
    }
    planner.check_events();
  }
}

}  // namespace boot_call

SEXP glide_shap_boot(const SEXP& x_given, const SEXP& y_given,
                     const WindowOptions& opt,
                     const std::vector<int>& player_of,
                     const BootSettings& settings) {
  using namespace boot_call;
  check_thread_setting();
  const Rcpp::RObject x(x_given);
  const Rcpp::RObject y(y_given);
  const int n = Rf_nrows(x);
  const int p = Rf_ncols(x);
  const bool y_is_matrix = Rf_isMatrix(y);
  const int q = y_is_matrix ? Rf_ncols(y) : 1;
  const Players given = players_call::players_of(player_of);
  const RuleRow& value_rule = *settings.rule;
  const bool sampled = value_rule.kind == ValueRule::Kind::sample;
  // Owen values walk the coalitions of single columns, one value each
  const Players players = value_rule.columns_play
                              ? players_call::columns_as_players(given)
                              : given;
  const int P = players.n_players();
  if (P < 1) {
    Rcpp::stop("every column of 'x' is in 'always': at least one column "
               "must be left to split R-squared among");
  }
  // the rule's own limit where it is below the bootstrap's
  if (P > value_rule.max_players &&
      value_rule.max_players < k_max_boot_players) {
    Rcpp::stop(value_rule.too_many, P, value_rule.max_players);
  }
  if (!sampled && P > k_max_boot_players) {
    Rcpp::stop("there are %d players, but the bootstrap supports at most %d",
               P, k_max_boot_players);
  }
  const int R = settings.replicates;
  const int n_pairs = static_cast<int>(settings.compare.size() / 2);
  for (int k : settings.compare) {
    if (k < 0 || k >= P) Rcpp::stop("'compare' must name two players");
  }
  // where each window's replicates go among the kept ones, -1 for none
  std::vector<int> kept_at(n, -1);
  int n_kept = 0;
  for (int t : settings.keep) {
    if (t < 0 || t >= n || kept_at[t] >= 0) {
      Rcpp::stop("the windows whose replicates are kept must be rows of 'x', "
                 "each once");
    }
    kept_at[t] = n_kept++;
  }
  const bool online_ok =
      checked_call(n, y_is_matrix ? Rf_nrows(y) : Rf_length(y), q, opt);
  const bool show_progress = q > 0 && progress_wanted();

  // The results first, so that an R error in them costs nothing.
  std::vector<ResponseResult> results(q);
  const Rcpp::List result(unwinding_r_jumps([&] {
    Rcpp::List list(q);
    for (int z = 0; z < q; ++z) {
      ResponseResult& out = results[z];
      out.std_error = Rcpp::NumericMatrix(n, P);
      out.lower = Rcpp::NumericMatrix(n, P);
      out.upper = Rcpp::NumericMatrix(n, P);
      out.median = Rcpp::NumericMatrix(n, P);
      out.r_squared = Rcpp::NumericMatrix(n, 4);
      out.compare = Rcpp::NumericMatrix(n, k_compare_columns * n_pairs);
      out.replicates = Rcpp::NumericVector(
          static_cast<R_xlen_t>(R) * (P + 1) * n_kept);
      out.replicates.attr("dim") = Rcpp::IntegerVector::create(R, P + 1, n_kept);
      list[z] = Rcpp::List::create(
          Rcpp::Named("std.error") = out.std_error,
          Rcpp::Named("lower") = out.lower, Rcpp::Named("upper") = out.upper,
          Rcpp::Named("median") = out.median,
          Rcpp::Named("r.squared") = out.r_squared,
          Rcpp::Named("compare") = out.compare,
          Rcpp::Named("replicates") = out.replicates);
    }
    return static_cast<SEXP>(list);
  }));
  if (n == 0 || q == 0) return result;

  // Runs of windows whose replicates fit the budget, and never fewer than
  // 'width' of them; each run also reads the width - 1 rows before it,
  // which its first windows reach back to.
  const bool with_always = !players.always.empty();
  const int n_series = P + (with_always ? 1 : 0);
  const int fewest = std::min(n, opt.width);
  check_chunk_fits(chunk_bytes(R, fewest, n_series, q), R, fewest);
  const double budget_windows =
      std::floor(k_chunk_bytes / chunk_bytes(R, 1, n_series, q));
  const int run_windows = static_cast<int>(
      std::max<double>(fewest, std::min<double>(n, budget_windows)));
  const int n_runs = (n + run_windows - 1) / run_windows;
  const int max_rows = std::min(n, run_windows + opt.width - 1);
  auto chunk = allocated_or_fail(
      "the bootstrap replicates", chunk_bytes(R, run_windows, n_series, q),
      [&] {
        return std::make_unique<ChunkReplicates>(run_windows, R, n_series, q);
      });
  ReplicateRows replicate(max_rows, P, q, with_always);
  std::vector<double> chunk_x(static_cast<std::size_t>(max_rows) * p);
  std::vector<double> chunk_y(static_cast<std::size_t>(max_rows) * q);
  std::vector<double> scale(max_rows);
  std::unique_ptr<TableRule> table;
  if (value_rule.table_rule != nullptr) table = value_rule.table_rule(given);
  ValueRule rule{value_rule.kind, table.get(), nullptr};
  rule.drop_dependent = opt.drop_dependent;
  if (sampled) {
    rule.sampling = {settings.tolerance, settings.max_orders,
                     P <= k_max_balanced_players ? k_boot_min_balanced_units
                                                 : k_boot_min_sampled_units,
                     true};
  }
  // the sampled values' standard errors, which the replicates do not need
  std::vector<double> sampling_error(
      sampled ? static_cast<std::size_t>(max_rows) * P * q : 0);
  rule.lanes = simd_lanes_wanted();
  RunPlanner planner(static_cast<double>(R) * n_runs, 1, show_progress);

  for (int run = 0; run < n_runs; ++run) {
    const int first = run * run_windows;
    const int last = std::min(n, first + run_windows);
    const int start = std::max(0, first - opt.width + 1);
    const int rows = last - start;
    chunk->windows = last - first;
    for (int j = 0; j < p; ++j) {
      std::copy_n(REAL(x) + static_cast<std::size_t>(j) * n + start, rows,
                  chunk_x.begin() + static_cast<std::size_t>(j) * rows);
    }
    for (int z = 0; z < q; ++z) {
      std::copy_n(REAL(y) + static_cast<std::size_t>(z) * n + start, rows,
                  chunk_y.begin() + static_cast<std::size_t>(z) * rows);
    }
    for (int r = 0; r < R; ++r) {
      const long long offset = block_offset(settings.seed, r, settings.block);
      long long block = -1;
      double m = 1.0;
      for (int t = start; t < last; ++t) {
        const long long b = (t + offset) / settings.block;
        if (b != block) {
          block = b;
          m = multiplier(settings.seed, r, block);
        }
        // the replicate's multiplier on the row's own weight, if any
        scale[t - start] =
            opt.row_scale == nullptr ? m : m * opt.row_scale[t];
      }
      WindowOptions weighted = opt;
      weighted.row_scale = scale.data();
      if (sampled) {
        // each window's orders keyed by its row of the whole series
        rule.seed = replicate_order_seed(settings.order_seed, r);
        rule.first_row = static_cast<std::uint64_t>(start);
      }
      std::vector<PlayerOutputs> targets;
      for (int z = 0; z < q; ++z) {
        targets.push_back(
            {replicate.values.data() + static_cast<std::size_t>(z) * rows * P,
             with_always ? replicate.always.data() +
                               static_cast<std::size_t>(z) * rows
                         : nullptr,
             nullptr, nullptr,
             sampled ? sampling_error.data() +
                           static_cast<std::size_t>(z) * rows * P
                     : nullptr});
      }
      compute_windows(chunk_x.data(), chunk_y.data(), rows, q, weighted,
                      online_ok, false, players, rule, targets);
      // the run's own windows, rows first - start onwards
      for (int z = 0; z < q; ++z) {
        for (int k = 0; k < chunk->windows; ++k) {
          const std::size_t row = first - start + k;
          for (int j = 0; j < P; ++j) {
            chunk->of(z, k, j)[r] =
                targets[z].values[row + static_cast<std::size_t>(j) * rows];
          }
          if (with_always) chunk->of(z, k, P)[r] = targets[z].always_r_squared[row];
        }
      }
      planner.finish_run(1.0);
    }
    for (int z = 0; z < q; ++z) {
      summarise_chunk(*chunk, z, first, P, with_always, settings, kept_at,
                      results[z], planner);
    }
  }
  return result;
}

}  // namespace glide
