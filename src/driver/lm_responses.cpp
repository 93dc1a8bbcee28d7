#include "driver/lm_responses.h"

#include "checks/checks.h"
#include "driver/lm_windows.h"
#include "run/run.h"
#include "subsets/subsets.h"
#include "window_fit/window_fit.h"
#include "window_stats/exact_scale.h"
#include "window_stats/window_stats.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace glide {

// Named rather than anonymous: the test harness compiles every source into
// one unit, where anonymous namespaces of different files would meet.
namespace by_response {

const double* column(const double* values, int n, int j) {
  return values + static_cast<std::size_t>(j) * n;
}

// Pairs per window of p regressors and g responses.
double pair_count(int p, int g) {
  return p * (p + 1.0) / 2.0 + g * (p + 1.0);
}

// Estimated operations per window of the fits of g responses: the
// regressors' Cholesky factor and its inverse (about p^3 / 3), and per
// response two triangular solves, S b and some 50 operations of tests.
double fit_work(int p, int g) {
  const double k = p;
  return k * k * k / 3.0 + 50.0 + g * (3.0 * k * k + 50.0);
}

// Estimated operations per window of a group's statistics.
double group_stats_work(const LmColumns& d, const LmFitOptions& opt, int g) {
  return stats_work(pair_count(d.p, g), opt.width, d.n, opt.online_stats);
}

// Bytes per window of a run: the group's statistics.
double run_bytes_per_window(int p, int g) {
  return stats_bytes_per_window(p + g, pair_count(p, g));
}

std::unique_ptr<WindowStats> group_stats(int capacity, int n, int p, int g) {
  const double n_pairs = pair_count(p, g);
  check_stats_size(n_pairs * capacity, n, p, g);
  return allocated_or_fail(
      "the window statistics", 8.0 * capacity * (n_pairs + p + g + 2.0), [&] {
        return std::make_unique<WindowStats>(
            capacity, PairLayout::regressors_and_responses(p, g));
      });
}

// Several slices per thread, so that windows of unequal cost even out.
constexpr int k_slices_per_thread = 2;

// A run's statistics are read by its fits right after they are written, a
// window's few hundred bytes once each, which the processor streams well
// from memory; the same memory serves every run rather than fresh pages for
// the whole series. Each of the three parallel sections of a run ends with
// every thread waiting for the last, and a thread that waited must be woken
// again, which on a busy machine can take far longer than the few
// microseconds it takes on an idle one: runs of 1 MB, which stayed in the
// cores' own caches, made 450 sections of a call at n = 200,000, p = 10,
// and took more time waiting than reading from the cache saved.
constexpr double k_lm_run_bytes = 4 << 20;

// The windows of one group, run by run: the statistics of a run, then its
// fits in slices, then an interrupt check.
void fit_group(const LmColumns& data, const LmFitOptions& options,
               const ScaledData& scaled, const ResponseGroup& group,
               const std::vector<LmTargets>& targets, RunPlanner& planner,
               bool serial) {
  const int g = static_cast<int>(group.responses.size());
  // On the R thread alone one slice does.
  const int n_slices = serial ? 1 : thread_count() * k_slices_per_thread;
  const double bytes_per_window = run_bytes_per_window(data.p, g);
  const int capacity = windows_per_run(
      options.stats_windows > 0
          ? options.stats_windows
          : static_cast<int>(std::max(1.0, k_lm_run_bytes / bytes_per_window)),
      bytes_per_window, data.n, n_slices);
  const std::unique_ptr<WindowStats> stats =
      group_stats(capacity, data.n, data.p, g);

  std::vector<const double*> columns;
  std::vector<LmTargets> group_targets;
  std::vector<int> exponents;
  for (int j = 0; j < data.p; ++j) {
    columns.push_back(column(data.x, data.n, j));
    exponents.push_back(scaled.x_exponent(j));
  }
  for (int z : group.responses) {
    columns.push_back(column(data.y, data.n, z));
    group_targets.push_back(targets[z]);
    exponents.push_back(scaled.y_exponent(z));
  }
  const DataColumns data_columns(std::move(columns), data.n);
  // Windows whose sums must be formed again on powers of two of their own
  // are found and summed by the fits, window by window (GlideLmWindows).
  RunStatistics statistics(data_columns, options, group.any_na, *stats,
                           options.online_stats, serial,
                           RunStatistics::Rescaling::in_consumer);
  GlideLmWindows fits(*stats, data.p, options.intercept,
                      options.scalar_regressor, options.drop_dependent,
                      std::move(group_targets), data.n, n_slices);
  const NaReasons na_reasons(data_columns, data.p, group.any_na, options);
  fits.set_na_reasons(&na_reasons);
  fits.set_data_exponents(std::move(exponents));
  const WindowRows rows(data_columns, options, group.any_na, *stats);
  fits.set_rows(&rows);
  fits.set_lanes(simd_lanes_wanted());
  fits.set_rescaling(&data_columns, &options, &group.any_na);

  const double work_per_window =
      group_stats_work(data, options, g) + fit_work(data.p, g);
  run_windows(planner, data.n, capacity, std::min(n_slices, capacity),
              [work_per_window](int) { return work_per_window; },
              [&](int first, int last) {
                statistics.compute(first, last);
                fits.set_run(first, last);
                run_tasks(fits, 0, fits.n_slices(), serial);
                fits.rethrow_if_failed();
              });
}

void fit_all(const LmColumns& given, const LmFitOptions& given_options,
             const std::vector<LmTargets>& targets) {
  if (given.n == 0 || given.q == 0) return;
  // the fits see the data scaled by powers of two; GlideLmWindows undoes it
  // on the coefficients and standard errors
  const ScaledData scaled(given.x, given.p, given.y, given.q, given.n,
                          given_options);
  const LmColumns data{scaled.x(), given.p, scaled.y(), given.q, given.n};
  LmFitOptions options = given_options;
  options.weights = scaled.options().weights;
  const std::vector<ResponseGroup> groups =
      group_by_missing_rows(data.x, data.n, data.p, data.y, data.q);
  double total_work = 0.0;
  for (const ResponseGroup& group : groups) {
    const int g = static_cast<int>(group.responses.size());
    total_work += data.n * (group_stats_work(data, options, g) +
                            fit_work(data.p, g));
  }
  RunPlanner planner(total_work, thread_count(), options.show_progress);
  const bool serial = total_work < k_serial_work;
  for (const ResponseGroup& group : groups) {
    fit_group(data, options, scaled, group, targets, planner, serial);
  }
}

}  // namespace by_response

void fit_by_response(const LmColumns& data, const LmFitOptions& options,
                     const std::vector<LmTargets>& targets) {
  by_response::fit_all(data, options, targets);
}

}  // namespace glide
