#include "measures/measures.h"

#include "attributes/outputs.h"
#include "checks/checks.h"
#include "measures/measure_windows.h"
#include "run/run.h"
#include "shapley/players.h"
#include "shapley/shap_call.h"
#include "window_stats/exact_scale.h"
#include "window_stats/window_stats.h"

#include <Rcpp.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace glide {

// Named rather than anonymous: the test harness compiles every source into
// one unit, where anonymous namespaces of different files would meet.
namespace importance_call {

// Several tasks per thread, so that windows of unequal cost even out.
constexpr int k_slices_per_thread = 2;

const char* measure_name(Measure measure) {
  switch (measure) {
    case Measure::last:
      return "last";
    case Measure::first:
      return "first";
    case Measure::betasq:
      return "betasq";
    case Measure::pratt:
      return "pratt";
    case Measure::genizi:
      return "genizi";
    case Measure::car:
      return "car";
  }
  return "";
}

bool wants_spectrum(const std::vector<Measure>& measures) {
  for (Measure measure : measures) {
    if (measure == Measure::genizi || measure == Measure::car) return true;
  }
  return false;
}

// Estimated operations of one window of a group of g responses, for cutting
// runs and for choosing between threads and the R thread alone (only the
// proportions matter): its statistics; the verdict's Cholesky factor and
// inverse of the p columns (about p^3); the measures' factor and inverse of
// the players' m columns (about m^3), with an eigen-decomposition and a
// product of m x m matrices for car and genizi (about 12 m^3); per response
// a few solves of m^2 each; about 100 for the window itself.
double window_work(int p, int m, int g, const std::vector<Measure>& measures,
                   int width, int n, bool online) {
  const double stats_pairs = p * (p + 1) / 2.0 + g * (p + 1.0);
  const double cube = static_cast<double>(m) * m * m;
  const double factor = cube * (1.0 + (wants_spectrum(measures) ? 12.0 : 0.0));
  const double per_response = 6.0 * m * m * (1.0 + measures.size());
  return stats_work(stats_pairs, width, n, online) +
         static_cast<double>(p) * p * p + factor + g * per_response + 100.0;
}

// Everything one call works with, besides its outputs.
struct ImportanceCall {
  const double* x;
  const double* y;
  int n;
  const WindowOptions& opt;
  const Players& players;
  const std::vector<Measure>& measures;
  bool online_stats;
  bool weights_nonnegative;
  int n_threads;
  bool serial;
};

// The windows of one group of responses that miss the same rows, run by
// run: the statistics of a run, computed just ahead of its windows (the
// online passes carry their sums from one run to the next), then the
// measures of its windows.
void run_group(const ImportanceCall& call, const ResponseGroup& group,
               const std::vector<MeasureOutputs>& all_outputs,
               double work_per_window, RunPlanner& planner) {
  const int n = call.n;
  const int p = call.players.n_columns();
  const int g = static_cast<int>(group.responses.size());

  std::vector<const double*> columns;
  for (int j = 0; j < p; ++j) {
    columns.push_back(call.x + static_cast<std::size_t>(j) * n);
  }
  std::vector<MeasureOutputs> outputs;
  for (int z : group.responses) {
    columns.push_back(call.y + static_cast<std::size_t>(z) * n);
    outputs.push_back(all_outputs[z]);
  }
  const DataColumns data(columns, n);

  const int n_slices = call.serial ? 1 : call.n_threads * k_slices_per_thread;
  const double pairs = p * (p + 1) / 2.0 + g * (p + 1.0);
  const double bytes_per_window = stats_bytes_per_window(p + g, pairs);
  // never fewer windows than slices, so that every thread has some
  const int capacity =
      windows_per_run(call.opt.stats_windows, bytes_per_window, n, n_slices);
  check_stats_size(pairs * capacity, n, p, g);
  const auto stats = allocated_or_fail(
      "the window statistics", bytes_per_window * capacity,
      [&] { return std::make_unique<GroupStats>(capacity, p, g); });
  const double m = p - static_cast<double>(call.players.always.size());
  const double workspace_bytes =
      8.0 * n_slices * (12.0 * m * m + 4.0 * p * p + (p + 8.0) * g);
  const auto windows = allocated_or_fail(
      "the measures' workspace of every thread", workspace_bytes, [&] {
        return std::make_unique<GlideMeasureWindows>(
            *stats, call.opt.intercept, call.weights_nonnegative,
            call.opt.drop_dependent, call.players, call.measures, outputs, n,
            n_slices);
      });
  const NaReasons na_reasons(data, p, group.any_na, call.opt);
  windows->set_na_reasons(&na_reasons);

  RunStatistics statistics(data, call.opt, group.any_na, *stats,
                           call.online_stats, call.serial);
  run_windows(
      planner, n, capacity, n_slices,
      [work_per_window](int) { return work_per_window; },
      [&](int first, int last) {
        statistics.compute(first, last);
        windows->set_run(first, last);
        run_tasks(*windows, 0, windows->n_slices(), call.serial);
        windows->rethrow_if_failed();
      });
}

void check_players(const Players& players,
                   const std::vector<Measure>& measures) {
  if (players.n_players() < 1) {
    Rcpp::stop(
        "every column of 'x' is in 'always': at least one column "
        "must be left to measure");
  }
  if (players.singletons() && players.always.empty()) return;
  for (Measure measure : measures) {
    if (!defined_for_players(measure)) {
      Rcpp::stop(
          "measure \"%s\" is not defined for players of several "
          "columns or with controls",
          measure_name(measure));
    }
  }
}

void check_names(SEXP names, int count) {
  if (Rf_isNull(names) || (Rf_isString(names) && Rf_length(names) == count)) {
    return;
  }
  Rcpp::stop("'player_names' must be NULL or %d names", count);
}

}  // namespace importance_call

}  // namespace glide

bool measure_named(const std::string& name, glide::Measure& measure) {
  using glide::Measure;
  for (Measure m : {Measure::last, Measure::first, Measure::betasq,
                    Measure::pratt, Measure::genizi, Measure::car}) {
    if (name == glide::importance_call::measure_name(m)) {
      measure = m;
      return true;
    }
  }
  return false;
}

SEXP glide_importance(const SEXP& x_given, const SEXP& y_given,
                      const glide::WindowOptions& opt,
                      const std::vector<int>& player_of,
                      const std::vector<glide::Measure>& measures,
                      SEXP player_names) {
  using namespace glide::importance_call;
  using Shape = glide::OutputSeries::Shape;
  glide::check_thread_setting();
  const Rcpp::RObject x(x_given);
  const Rcpp::RObject y(y_given);
  const int n = Rf_nrows(x);
  const bool y_is_matrix = Rf_isMatrix(y);
  const int q = y_is_matrix ? Rf_ncols(y) : 1;
  const glide::Players players = glide::players_call::players_of(player_of);
  check_players(players, measures);
  const int P = players.n_players();
  check_names(player_names, P);

  // Checks, warnings and the outputs come before any working memory, so that
  // an R error or interrupt in them costs nothing.
  const bool online_ok =
      checked_call(n, y_is_matrix ? Rf_nrows(y) : Rf_length(y), q, opt);
  const bool show_progress = q > 0 && glide::progress_wanted();
  std::vector<glide::OutputSeries> series;
  for (glide::Measure measure : measures) {
    series.push_back({measure_name(measure), Shape::matrix, P, player_names});
  }
  series.push_back({"r.squared", Shape::source_column, 1, R_NilValue});
  series.push_back({"r.squared.always", Shape::source_column, 1, R_NilValue});
  series.push_back({"why.na", Shape::source_column, 1, R_NilValue});
  if (opt.drop_dependent) {
    series.push_back({"dropped", Shape::source_column, 1, R_NilValue});
  }
  const glide::CallOutputs outputs(n, q, x, series);
  const std::size_t n_measures = measures.size();
  const bool has_always = !players.always.empty();
  std::vector<glide::MeasureOutputs> targets;
  for (int z = 0; z < q; ++z) {
    glide::MeasureOutputs target;
    for (std::size_t k = 0; k < n_measures; ++k) {
      target.values.push_back(outputs.values(z, k));
    }
    target.r_squared = outputs.values(z, n_measures);
    double* always = outputs.values(z, n_measures + 1);
    if (!has_always) std::fill(always, always + n, NA_REAL);
    target.always_r_squared = has_always ? always : nullptr;
    target.why_na = outputs.values(z, n_measures + 2);
    std::fill(target.why_na, target.why_na + n, 0.0);
    target.dropped = nullptr;
    if (opt.drop_dependent) {
      target.dropped = outputs.values(z, n_measures + 3);
      std::fill(target.dropped, target.dropped + n, 0.0);
    }
    targets.push_back(target);
  }
  if (q == 0 || n == 0) return outputs.finish(y, y_is_matrix && q != 1);

  const int p = players.n_columns();
  const int m = p - static_cast<int>(players.always.size());
  const bool online_stats = online_ok && opt.online;
  const std::vector<glide::ResponseGroup> groups =
      glide::group_by_missing_rows(REAL(x), n, p, REAL(y), q);
  std::vector<double> work;
  double total_work = 0.0;
  for (const glide::ResponseGroup& group : groups) {
    const int g = static_cast<int>(group.responses.size());
    work.push_back(window_work(p, m, g, measures, opt.width, n, online_stats));
    total_work += work.back() * n;
  }
  // the measures are unit-free: the scaled data give them as they are
  const glide::ScaledData scaled(REAL(x), p, REAL(y), q, n, opt);
  const ImportanceCall call{scaled.x(),
                            scaled.y(),
                            n,
                            scaled.options(),
                            players,
                            measures,
                            online_stats,
                            !arma::any(opt.weights < 0.0),
                            glide::thread_count(),
                            total_work < glide::k_serial_work};
  glide::RunPlanner planner(total_work, call.n_threads, show_progress);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    run_group(call, groups[k], targets, work[k], planner);
  }
  return outputs.finish(y, y_is_matrix && q != 1);
}
