/*
 * Computes the measures of a run of windows and writes them into the output columns of each
 * response. The caller sets the run with set_run(), starts the tasks, and then asks for any
 * failure they recorded. Each task takes slices of the run and passes their windows to window(),
 * which gets the verdict, removes the controls and computes the measures of the fitted responses
 * together. Each response of a window ends in write_values(), directly or through
 * spanned_values(), or in write_na(). Buffers belong to a slice and are overwritten window after
 * window, so nothing in them may be relied on across windows.
 */
#include "measures/measure_windows.h"

#include "subsets/block_tree.h"
#include "subsets/spanned_tree.h"
#include "window_fit/window_fit.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace glide {

// In these initialisers `measures` is the parameter, not the member of the same name. Buffers are
// sized for all g responses being fitted, so a window with fewer uses only their front.
GlideMeasureWindows::Workspace::Workspace(const Players& players,
                                          const std::vector<Measure>& measures,
                                          int g)
    : verdict(players.n_columns()), measures(players.block_sizes(), measures),
      scaled_responses(static_cast<std::size_t>(players.n_columns()) * g),
      scaled_syy(g), root_explained(g),
      values(static_cast<std::size_t>(measures.size()) * players.n_players()),
      alive(g) {
  const std::size_t p = players.n_columns();
  const std::size_t a = players.always.size();
  // Only controls need these buffers; without them window() reads the scaled data directly. With p
  // = 5, a = 2 and g = 3 they hold 9, 9 and 16 numbers.
  if (a > 0) {
    partialled_regressors.resize((p - a) * (p - a));
    partialled_responses.resize((p - a) * g);
    elimination.resize(a * (p + g));
  }
}

// The statistics, players, measures and outputs are kept by reference and must outlive this
// object. The run starts empty, so no window is computed before set_run().
GlideMeasureWindows::GlideMeasureWindows(
    const GroupStats& stats, bool intercept, bool weights_nonnegative,
    bool drop_dependent, const Players& players,
    const std::vector<Measure>& measures,
    const std::vector<MeasureOutputs>& outputs, int n_rows, int n_slices)
    : stats(stats), players(players), measures(measures),
      verdict(stats, players, intercept, weights_nonnegative, drop_dependent),
      outputs(outputs), n_rows(n_rows), run_first(0), run_last(0) {
  workspaces.reserve(n_slices);
  for (int s = 0; s < n_slices; ++s) {
    workspaces.emplace_back(players, measures, stats.g);
  }
}

// Call it only between parallel sections: the tasks read both bounds without a lock.
void GlideMeasureWindows::set_run(int first, int last) {
  run_first = first;
  run_last = last;
}

// The range counts slices, not windows. No exception may leave a worker thread, so each is
// recorded for rethrow_if_failed(); the rest of this task's range is then left undone.
void GlideMeasureWindows::operator()(std::size_t begin, std::size_t end) {
  try {
    const std::size_t n_windows =
        static_cast<std::size_t>(run_last - run_first);
    const std::size_t n_slices = workspaces.size();
    for (std::size_t s = begin; s < end; ++s) {
      // Consecutive slices meet without gap or overlap: 10 windows in 4 slices start at 0, 2, 5
      // and 7. With fewer windows than slices some are empty.
      const std::size_t first = n_windows * s / n_slices;
      const std::size_t last = n_windows * (s + 1) / n_slices;
      for (std::size_t u = first; u < last; ++u) {
        window(run_first + static_cast<int>(u), workspaces[s]);
      }
    }
  } catch (const std::exception& e) {
    failure.record(e);
  } catch (...) {
    failure.record("c++ exception (unknown reason)");
  }
}

void GlideMeasureWindows::write_na(int i, int response) {
  const MeasureOutputs& out = outputs[response];
  const int n_players = players.n_players();
  for (double* series : out.values) {
    for (int j = 0; j < n_players; ++j) {
      // Column-major, one column per player: with 100 rows, window 4 of player 2 is at 204. The
      // index is widened first so that large outputs do not overflow an int.
      series[i + static_cast<std::size_t>(j) * n_rows] = NA_REAL;
    }
  }
  out.r_squared[i] = NA_REAL;
  if (out.always_r_squared != nullptr) out.always_r_squared[i] = NA_REAL;
  if (out.why_na != nullptr) {
    // Without a source of reasons, the window is reported as singular.
    const NaReason why = na_reasons != nullptr ? na_reasons->of(i, response)
                                               : NaReason::singular;
    out.why_na[i] = static_cast<double>(why);
  }
}

// `values` holds one measure after another, with the players side by side: of 3 players, player 2
// of measure 1 is at 5. The reason code is not touched, so the caller must have set it to 0
// beforehand.
void GlideMeasureWindows::write_values(int i, int response,
                                       const double* values, double r_squared,
                                       double always_r_squared) {
  const MeasureOutputs& out = outputs[response];
  const int n_players = players.n_players();
  for (std::size_t k = 0; k < out.values.size(); ++k) {
    for (int j = 0; j < n_players; ++j) {
      out.values[k][i + static_cast<std::size_t>(j) * n_rows] =
          values[k * n_players + j];
    }
  }
  out.r_squared[i] = r_squared;
  if (out.always_r_squared != nullptr)
    out.always_r_squared[i] = always_r_squared;
}

// The values of one response of window i from the R-squared of the span of
// every coalition's columns, for a window whose columns are dependent (or
// so near it that a coalition cannot be solved), as the split takes them:
// what each player adds last and has alone (over the controls), and the full
// model's R-squared. The other measures need the full model's coefficients
// or correlations, which such a window does not determine: NA. False when
// there are too many players to tabulate.
bool GlideMeasureWindows::spanned_values(int i, int response, Workspace& ws) {
  const int n_players = players.n_players();
  // The table has one entry per coalition, 2^n in all, so the limit is checked before anything is
  // allocated.
  if (n_players > k_max_table_players) return false;
  if (!ws.spanned) {
    ws.spanned =
        std::make_unique<SpannedTree>(static_cast<int>(players.always.size()),
                                      players.block_sizes(), k_min_rcond);
    ws.spanned_rsq.resize(std::size_t{1} << n_players);
  }
  const VerdictScratch& v = ws.verdict;
  double* rsq = ws.spanned_rsq.data();
  // The scratch must still hold this window and this response, so window() calls here before
  // asking for the next response's verdict.
  const bool dropped = ws.spanned->table(v.S.memptr(), v.norm2.memptr(),
                                         v.s.memptr(), v.s_yy, rsq);
  // Bit j of an index stands for player j, and index 0 for the controls alone. With 3 players
  // `full` is 7, and player 1 has last = rsq[7] - rsq[5] and first = rsq[2] - rsq[0].
  const std::uint32_t full = (std::uint32_t{1} << n_players) - 1;
  double* values = ws.values.data();
  for (std::size_t k = 0; k < measures.size(); ++k) {
    double* out = values + k * n_players;
    for (int j = 0; j < n_players; ++j) {
      const std::uint32_t bit = std::uint32_t{1} << j;
      switch (measures[k]) {
        case Measure::last:
          out[j] = rsq[full] - rsq[full ^ bit];
          break;
        case Measure::first:
          out[j] = rsq[bit] - rsq[0];
          break;
        default:
          out[j] = NA_REAL;
          break;
      }
    }
  }
  write_values(i, response, values, rsq[full], rsq[0]);
  const MeasureOutputs& out = outputs[response];
  if (out.dropped != nullptr && dropped) out.dropped[i] = 1.0;
  return true;
}

// A window is fitted for the responses the verdict lets through, as the
// split's is; the controls are eliminated as the split eliminates them, and
// the players' part of every measure is shared by the responses.
void GlideMeasureWindows::window(int i, Workspace& ws) {
  const int p = stats.p;
  const int g = stats.g;
  // This verdict concerns the regressors alone, so a refusal makes the window NA for all
  // responses.
  if (!verdict.regressors(i, ws.verdict)) {
    for (int z = 0; z < g; ++z) write_na(i, z);
    return;
  }
  int n_alive = 0;
  for (int z = 0; z < g; ++z) {
    // Fitted responses are packed at the front: the slot advances only on `fitted`, and the next
    // response overwrites a slot left by another verdict. If response 1 of 3 is NA, slots 0 and 1
    // hold responses 0 and 2, and `alive` maps them back.
    double* Y =
        ws.scaled_responses.data() + static_cast<std::size_t>(n_alive) * p;
    switch (
        verdict.response(i, z, ws.verdict, true, Y, &ws.scaled_syy[n_alive])) {
      case ResponseVerdict::fitted:
        ws.alive[n_alive++] = z;
        break;
      case ResponseVerdict::spanned:
        if (!spanned_values(i, z, ws)) write_na(i, z);
        break;
      case ResponseVerdict::na:
        write_na(i, z);
        break;
    }
  }
  if (n_alive == 0) return;

  const double* M = ws.verdict.scaled_regressors.data();
  const double* Y = ws.scaled_responses.data();
  int m = p;
  double* root = ws.root_explained.data();
  // Clears the previous window's sums; without controls they stay 0 and the players explain
  // everything.
  std::fill(root, root + n_alive, 0.0);
  const int a = static_cast<int>(players.always.size());
  if (a > 0) {
    if (!eliminate_block(
            M, Y, p, n_alive, 0, a, root, ws.partialled_regressors.data(),
            ws.partialled_responses.data(), ws.elimination.data())) {
      for (int z = 0; z < n_alive; ++z) write_na(i, ws.alive[z]);
      return;
    }
    // From here a response takes m numbers, not p: with p = 5 and 2 controls, the second one
    // starts at Y + 3.
    M = ws.partialled_regressors.data();
    Y = ws.partialled_responses.data();
    m = p - a;
  }

  // Depends on the regressors only, so it is done once and must precede compute() for the window's
  // responses.
  ws.measures.prepare(M);
  for (int z = 0; z < n_alive; ++z) {
    long double explained = 0.0L;
    const long double syy = ws.scaled_syy[z];
    ws.measures.compute(Y + static_cast<std::size_t>(z) * m, ws.scaled_syy[z],
                        ws.values.data(), &explained);
    // `explained` is what the players add beyond the controls. With syy = 4, root = 1 and
    // explained = 2, the full R-squared is 0.75 and the controls' own is 0.25.
    const double r_squared = static_cast<double>((root[z] + explained) / syy);
    const double always = static_cast<double>(root[z] / syy);
    // A NaN R-squared is written as R's NA, like the other missing results.
    write_values(i, ws.alive[z], ws.values.data(),
                 std::isnan(r_squared) ? NA_REAL : r_squared, always);
  }
}

}  // namespace glide
