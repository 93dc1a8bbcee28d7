#include "driver/lm_responses.h"

#include "checks/checks.h"
#include "run/run.h"
#include "window_fit/window_fit.h"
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

// How the parallel sections of one call run: all on the R thread alone when
// the call is small (see k_serial_work), and in runs between which the
// planner looks for an interrupt and shows progress.
class Sections {
 public:
  Sections(bool serial, RunPlanner& planner)
      : serial_(serial), planner_(planner) {}

  // The tasks of worker in one go.
  template <typename Worker>
  void run(std::size_t n_tasks, Worker& worker) const {
    if (n_tasks == 0) return;
    run_tasks(worker, 0, n_tasks, serial_);
  }

  // The windows [first, last) of worker, tasks_per_window consecutive tasks
  // each, in runs; a window is worth work_per_window.
  template <typename Worker>
  void run_windows(int first, int last, std::size_t tasks_per_window,
                   double work_per_window, Worker& worker) const {
    const std::size_t offset = static_cast<std::size_t>(first);
    run_in_runs(planner_, static_cast<std::size_t>(last - first),
                work_per_window, [&](std::size_t from, std::size_t to) {
                  run_tasks(worker, (offset + from) * tasks_per_window,
                            (offset + to) * tasks_per_window, serial_);
                });
  }

  void finish_run(double work) const { planner_.finish_run(work); }

 private:
  bool serial_;
  RunPlanner& planner_;
};

const double* column(const double* values, int n, int j) {
  return values + static_cast<std::size_t>(j) * n;
}

// Pairs per window of p regressors and g responses.
double pair_count(int p, int g) {
  return p * (p + 1.0) / 2.0 + g * (p + 1.0);
}

// Estimated operations per window of one response's fit: a Cholesky factor
// and inverse of its p + 1 columns, and some 50 operations of scaling and
// tests.
double fit_work(int p) {
  const double k = p + 1.0;
  return k * k * k + 50.0;
}

// Estimated operations per window of a group's statistics.
double group_stats_work(const LmColumns& d, const LmFitOptions& opt, int g) {
  return stats_work(pair_count(d.p, g), opt.width, d.n, opt.online_stats);
}

// Bytes per window of a run: the group's statistics, one response's
// (p + 1) x (p + 1) slice and means, and its results.
double run_bytes_per_window(int p, int g, int n_coefficients) {
  const double k = p + 1.0;
  return stats_bytes_per_window(p + g, pair_count(p, g)) + 8.0 * (k * k + k) +
         8.0 * (2.0 * n_coefficients + 1.0);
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

// The statistics workers of one group: the online passes, which carry their
// sums from run to run, or the per-window sums.
struct GroupWorkers {
  std::unique_ptr<GlideCrossProdOnlineMatXX> online;
  std::unique_ptr<GlideCrossProdOfflineMatXX> offline;
};

// The statistics of the windows [first, last) of a group, in the slots of
// `stats`.
void compute_stats(const LmColumns& d, const LmFitOptions& opt, int g,
                   GroupWorkers& workers, WindowStats& stats, int first,
                   int last, const Sections& sections) {
  const double work = group_stats_work(d, opt, g);
  stats.first_window = first;
  if (workers.online) {
    workers.online->set_run(first, last);
    run_online_stats(*workers.online, stats.layout,
                     [&sections](auto& w, std::size_t n_tasks) {
                       sections.run(n_tasks, w);
                     });
    sections.finish_run(work * (last - first));
  } else {
    sections.run_windows(first, last, stats.layout.n_pairs(), work,
                         *workers.offline);
  }
}

// What the regression workers read for response z of a group: its pairs
// with the regressors and itself as a (p + 1) x (p + 1) slice per window,
// and the regressors' means followed by its own. Kept for one response and
// one run of windows at a time, so that memory grows with neither.
struct ResponseStats {
  ResponseStats(int capacity, int p, bool intercept)
      : cross_prod(p + 1, p + 1, capacity),
        mean_xy(intercept ? capacity : 0, p + 1) {}

  void read(const WindowStats& stats, int p, int z, bool intercept,
            int n_windows);

  arma::cube cross_prod;
  arma::mat mean_xy;
};

void ResponseStats::read(const WindowStats& stats, int p, int z,
                         bool intercept, int n_windows) {
  const PairLayout& layout = stats.layout;
  const int k = p + 1;
  const int regressor_pairs = layout.column_begin[p];
  const int own = layout.column_begin[p + z];
  for (int i = 0; i < n_windows; ++i) {
    double* c = cross_prod.slice_memptr(i);
    const double* v = stats.pair_cross.colptr(i);
    for (int s = 0; s < regressor_pairs; ++s) {
      const int a = layout.first[s];
      const int b = layout.second[s];
      c[a + b * k] = v[s];
      c[b + a * k] = v[s];
    }
    for (int b = 0; b < p; ++b) {
      c[p + b * k] = v[own + b];
      c[b + p * k] = v[own + b];
    }
    c[p + p * k] = v[own + p];
  }
  if (!intercept) return;
  mean_xy.head_cols(p) = stats.mean_xy.head_cols(p);
  mean_xy.col(p) = stats.mean_xy.col(p + z);
}

// The results of one response for a run of windows, before they are copied
// to where the caller keeps them.
struct RunResults {
  RunResults(int capacity, int n_coefficients)
      : coefficients(capacity, n_coefficients), std_error(capacity, n_coefficients),
        r_squared(capacity) {}

  arma::mat coefficients;
  arma::mat std_error;
  arma::vec r_squared;
};

// Rows [0, n_windows) of `from` (capacity rows, column-major) into rows
// [first, first + n_windows) of `to` (n rows), column by column.
void copy_rows(const double* from, int capacity, int n_columns, int n_windows,
               double* to, int n, int first) {
  for (int j = 0; j < n_columns; ++j) {
    std::copy(from + static_cast<std::size_t>(j) * capacity,
              from + static_cast<std::size_t>(j) * capacity + n_windows,
              to + static_cast<std::size_t>(j) * n + first);
  }
}

// The fit of one response over the n_windows windows of a run, from the
// run's statistics into `out`.
void fit_response(const LmColumns& d, const LmFitOptions& opt,
                  const WindowStats& stats, const ResponseStats& own,
                  RunResults& out, int n_windows, const Sections& sections) {
  const int n_cols = d.p + 1;
  const int n_weights = static_cast<int>(opt.weights.n_elem);
  if (opt.intercept) {
    GlideLmMatInterceptTRUE fit(own.cross_prod, n_weights, n_windows, n_cols,
                                opt.width, stats.n_obs, stats.sum_w,
                                own.mean_xy, out.coefficients, out.r_squared,
                                out.std_error);
    sections.run_windows(0, n_windows, 1, fit_work(d.p), fit);
    fit.rethrow_if_failed();
  } else if (opt.scalar_regressor) {
    arma::vec coefficient(out.coefficients.memptr(), out.coefficients.n_rows,
                          false, true);
    arma::vec error(out.std_error.memptr(), out.std_error.n_rows, false, true);
    GlideLmVecInterceptFALSE fit(own.cross_prod, n_weights, n_windows,
                                 opt.width, stats.n_obs, stats.sum_w,
                                 coefficient, out.r_squared, error);
    sections.run_windows(0, n_windows, 1, fit_work(d.p), fit);
  } else {
    GlideLmMatInterceptFALSE fit(own.cross_prod, n_weights, n_windows, n_cols,
                                 opt.width, stats.n_obs, stats.sum_w,
                                 out.coefficients, out.r_squared,
                                 out.std_error);
    sections.run_windows(0, n_windows, 1, fit_work(d.p), fit);
    fit.rethrow_if_failed();
  }
}

// The run's results of one response where the caller keeps them.
void keep_results(const RunResults& out, int n_windows, int n, int first,
                  const LmTargets& target) {
  const int capacity = static_cast<int>(out.r_squared.n_elem);
  const int n_coefficients = static_cast<int>(out.coefficients.n_cols);
  if (target.coefficients != nullptr) {
    copy_rows(out.coefficients.memptr(), capacity, n_coefficients, n_windows,
              target.coefficients, n, first);
  }
  if (target.std_error != nullptr) {
    copy_rows(out.std_error.memptr(), capacity, n_coefficients, n_windows,
              target.std_error, n, first);
  }
  copy_rows(out.r_squared.memptr(), capacity, 1, n_windows, target.r_squared,
            n, first);
}

void fit_all(const LmColumns& data, const LmFitOptions& options,
             const std::vector<LmTargets>& targets) {
  if (data.n == 0 || data.q == 0) return;
  const std::vector<ResponseGroup> groups =
      group_by_missing_rows(data.x, data.n, data.p, data.y, data.q);
  double total_work = 0.0;
  for (const ResponseGroup& group : groups) {
    const int g = static_cast<int>(group.responses.size());
    total_work +=
        data.n * (group_stats_work(data, options, g) + g * fit_work(data.p));
  }
  RunPlanner planner(total_work, thread_count(), options.show_progress);
  const Sections sections(total_work < k_serial_work, planner);
  const int n_coefficients = data.p + (options.intercept ? 1 : 0);

  for (const ResponseGroup& group : groups) {
    const int g = static_cast<int>(group.responses.size());
    const int capacity = windows_per_run(
        options.stats_windows, run_bytes_per_window(data.p, g, n_coefficients),
        data.n, 1);
    const std::unique_ptr<WindowStats> stats =
        group_stats(capacity, data.n, data.p, g);
    const double k = data.p + 1.0;
    std::unique_ptr<RunResults> out;
    const auto own = allocated_or_fail(
        "the window statistics of one response",
        8.0 * capacity * (k * k + k + 2.0 * n_coefficients + 1.0), [&] {
          out = std::make_unique<RunResults>(capacity, n_coefficients);
          return std::make_unique<ResponseStats>(capacity, data.p,
                                                 options.intercept);
        });

    std::vector<const double*> columns;
    for (int j = 0; j < data.p; ++j) columns.push_back(column(data.x, data.n, j));
    for (int z : group.responses) columns.push_back(column(data.y, data.n, z));
    const DataColumns data_columns(std::move(columns), data.n);
    GroupWorkers workers;
    if (options.online_stats) {
      workers.online = std::make_unique<GlideCrossProdOnlineMatXX>(
          data_columns, options, group.any_na, *stats);
    } else {
      workers.offline = std::make_unique<GlideCrossProdOfflineMatXX>(
          data_columns, options, group.any_na, *stats);
    }

    for (int first = 0; first < data.n; first += capacity) {
      const int last = std::min(data.n, first + capacity);
      const int n_windows = last - first;
      compute_stats(data, options, g, workers, *stats, first, last, sections);
      for (int z = 0; z < g; ++z) {
        own->read(*stats, data.p, z, options.intercept, n_windows);
        fit_response(data, options, *stats, *own, *out, n_windows, sections);
        keep_results(*out, n_windows, data.n, first,
                     targets[group.responses[z]]);
      }
    }
  }
}

}  // namespace by_response

void fit_by_response(const LmColumns& data, const LmFitOptions& options,
                     const std::vector<LmTargets>& targets) {
  by_response::fit_all(data, options, targets);
}

}  // namespace glide
