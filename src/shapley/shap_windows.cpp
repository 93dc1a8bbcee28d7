#include "shapley/shap_windows.h"

#include "window_stats/exact_scale.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace glide {

Players Players::each_column(int p) {
  Players players;
  players.n_columns_ = p;
  for (int j = 0; j < p; ++j) players.members.push_back({j});
  return players;
}

bool Players::singletons() const {
  for (const std::vector<int>& columns : members) {
    if (columns.size() != 1) return false;
  }
  return true;
}

std::vector<int> Players::column_order() const {
  std::vector<int> order(always);
  for (const std::vector<int>& columns : members) {
    order.insert(order.end(), columns.begin(), columns.end());
  }
  return order;
}

std::vector<int> Players::block_sizes() const {
  std::vector<int> sizes;
  for (const std::vector<int>& columns : members) {
    sizes.push_back(static_cast<int>(columns.size()));
  }
  return sizes;
}

GlideShapMatWindows::Workspace::Workspace(const Players& players,
                                          const ValueRule& rule, int block_size,
                                          bool lanes)
    : verdict(players.n_columns()),
      tree(rule.kind == ValueRule::Kind::sample ? 1 : players.n_players(),
           block_size),
      // engines the rule never calls on are built with no players, so that
      // they hold next to nothing
      block_tree(rule.kind == ValueRule::Kind::sample || players.singletons()
                     ? std::vector<int>{}
                     : players.block_sizes(),
                 block_size),
      fold(rule.folds() ? players.n_players() : 1, block_size),
      sampler(rule.kind == ValueRule::Kind::sample ? players.block_sizes()
                                                   : std::vector<int>{},
              block_size),
      sampled(rule.kind == ValueRule::Kind::sample
                  ? static_cast<std::size_t>(players.n_players()) * block_size
                  : 0),
      sampled_se(sampled.size()),
      rsq(rule.needs_table()
              ? (std::size_t{1} << players.n_players()) * block_size
              : 0),
      scaled_responses(static_cast<std::size_t>(players.n_columns()) *
                       block_size),
      scaled_syy(block_size), contrib(players.n_players()),
      alive(block_size), pending(block_size),
      lane_fold(lanes && rule.folds() ? players.n_players() : 1, k_lanes) {
  const std::size_t p = players.n_columns();
  const std::size_t a = players.always.size();
  if (a > 0) {
    partialled_regressors.resize((p - a) * (p - a));
    partialled_responses.resize((p - a) * block_size);
    elimination.resize(a * (p + block_size));
  }
  root_explained.resize(block_size);
  if (rule.kind == ValueRule::Kind::dominance) {
    // conditional and complete statistics, for one window or four
    dominance.resize(2 * static_cast<std::size_t>(players.n_players()) *
                     players.n_players() * (lanes ? k_lanes : 1));
  }
  if (lanes) {
    const std::size_t n_players = players.n_players();
    if (players.singletons()) {
      lane_tree = std::make_unique<LaneTree>(players.n_players());
    } else {
      lane_block_tree = std::make_unique<LaneBlockTree>(players.block_sizes());
    }
    const std::size_t n_cols = p - a;
    lane_systems.resize(k_lanes * n_cols * (n_cols + 1));
    if (rule.needs_table()) {
      lane_rsq.resize(k_lanes * (std::size_t{1} << n_players));
    }
  }
}

namespace {

// Fewest players for which windows walk in lanes: below, a window's walk
// is too short to repay copying its system into the lanes.
constexpr int k_min_lane_players = 4;
// Most players whose tables the lanes keep, four per slice.
constexpr int k_max_lane_table_players = 16;

// Whether the windows of a call walk the tree four at a time: exact values
// of players (with or without controls) of one response per window, where
// the processor has the lanes and the call wants them.
bool walks_in_lanes(const Players& players, const ValueRule& rule) {
  return rule.lanes && rule.kind != ValueRule::Kind::sample &&
         players.n_players() >= k_min_lane_players &&
         (!rule.needs_table() ||
          players.n_players() <= k_max_lane_table_players);
}

}  // namespace

GlideShapMatWindows::GlideShapMatWindows(
    const GroupStats& stats, bool intercept, bool weights_nonnegative,
    int block_size, const Players& players, const ValueRule& rule,
    const std::vector<PlayerOutputs>& outputs, int n_rows, int n_slices)
    : stats(stats), intercept(intercept),
      weights_nonnegative(weights_nonnegative), block_size(block_size),
      n_blocks((stats.g + block_size - 1) / block_size), players(players),
      rule(rule),
      verdict(stats, players, intercept, weights_nonnegative,
              rule.drop_dependent),
      plain(players.always.empty() && players.singletons()),
      lanes(walks_in_lanes(players, rule)), outputs(outputs), n_rows(n_rows),
      run_first(0), run_last(0) {
  workspaces.reserve(n_slices);
  for (int s = 0; s < n_slices; ++s) {
    workspaces.emplace_back(players, rule, block_size, lanes);
  }
}

void GlideShapMatWindows::set_run(int first, int last) {
  run_first = first;
  run_last = last;
}

void GlideShapMatWindows::operator()(std::size_t begin, std::size_t end) {
  try {
    const std::size_t n_units =
        static_cast<std::size_t>(run_last - run_first) * n_blocks;
    const std::size_t n_slices = workspaces.size();
    // slices cut at whole groups of windows, so that the lanes are full
    const std::size_t group = static_cast<std::size_t>(windows_per_slice());
    const std::size_t n_groups = (n_units + group - 1) / group;
    for (std::size_t s = begin; s < end; ++s) {
      const std::size_t first_unit =
          std::min(n_units, group * (n_groups * s / n_slices));
      const std::size_t last_unit =
          std::min(n_units, group * (n_groups * (s + 1) / n_slices));
      Workspace& ws = workspaces[s];
      ws.n_waiting = 0;
      for (std::size_t u = first_unit; u < last_unit; ++u) {
        const int i = run_first + static_cast<int>(u / n_blocks);
        const int first_response = static_cast<int>(u % n_blocks) * block_size;
        const int n_responses = std::min(block_size, stats.g - first_response);
        if (rescale_stats != nullptr) {
          rescale_window_if_needed(*rescale_data, *rescale_opt,
                                   *rescale_any_na, *rescale_stats, i);
        }
        window(i, first_response, n_responses, ws);
      }
      if (ws.n_waiting > 0) walk_lanes(ws);
    }
  } catch (const std::exception& e) {
    failure.record(e);
  } catch (...) {
    failure.record("c++ exception (unknown reason)");
  }
}

void GlideShapMatWindows::write_na(int i, int response) {
  const PlayerOutputs& out = outputs[response];
  const int n_players = players.n_players();
  for (int j = 0; j < n_players; ++j) {
    out.values[i + static_cast<std::size_t>(j) * n_rows] = NA_REAL;
  }
  if (out.always_r_squared != nullptr) out.always_r_squared[i] = NA_REAL;
  if (out.std_error != nullptr) {
    for (int j = 0; j < n_players; ++j) {
      out.std_error[i + static_cast<std::size_t>(j) * n_rows] = NA_REAL;
    }
  }
  const int n_pairs = n_players * n_players;
  for (double* table : {out.conditional, out.complete}) {
    if (table == nullptr) continue;
    for (int k = 0; k < n_pairs; ++k) {
      table[i + static_cast<std::size_t>(k) * n_rows] = NA_REAL;
    }
  }
  if (out.why_na != nullptr) {
    const NaReason why = na_reasons != nullptr ? na_reasons->of(i, response)
                                               : NaReason::singular;
    out.why_na[i] = static_cast<double>(why);
  }
}

// The window's verdict (WindowVerdict) decides which responses are fitted,
// and which take their values from the span of each coalition's columns;
// the coalitions of the fitted ones are walked together.
void GlideShapMatWindows::window(int i, int first_response, int n_responses,
                                 Workspace& ws) {
  const int p = stats.p;
  if (!verdict.regressors(i, ws.verdict)) {
    for (int z = 0; z < n_responses; ++z) write_na(i, first_response + z);
    return;
  }
  // sampled values take only the full regression's decisions
  const bool judge_subsets = rule.kind != ValueRule::Kind::sample;
  // a solvable system whose values would keep too few digits: its fitted
  // responses are computed from the window's rows, or are NA
  const Accuracy accuracy =
      ws.verdict.solvable
          ? window_accuracy(ws.verdict.rcond, rows_affordable(n_responses))
          : Accuracy::enough;
  int n_alive = 0;
  int n_pending = 0;
  for (int z = 0; z < n_responses; ++z) {
    double* Y =
        ws.scaled_responses.data() + static_cast<std::size_t>(n_alive) * p;
    switch (verdict.response(i, first_response + z, ws.verdict, judge_subsets,
                             Y, &ws.scaled_syy[n_alive])) {
      case ResponseVerdict::fitted:
        if (accuracy == Accuracy::enough) {
          ws.alive[n_alive++] = first_response + z;
        } else {
          ws.pending[n_pending++] = first_response + z;
        }
        break;
      case ResponseVerdict::spanned:
        if (!spanned_values(i, first_response + z, ws.verdict.S,
                            ws.verdict.norm2, ws.verdict.s, ws.verdict.s_yy,
                            ws)) {
          write_na(i, first_response + z);
        }
        break;
      case ResponseVerdict::na:
        write_na(i, first_response + z);
        break;
    }
  }
  values_from_rows(i, n_pending, accuracy, ws);
  if (n_alive == 0) return;

  if (rule.kind == ValueRule::Kind::sample) {
    sample_values(i, n_alive, ws);
    return;
  }
  if (lanes && n_alive == 1) {
    queue_for_lanes(i, ws);
    return;
  }
  bool walked;
  SubsetTable table{ws.rsq.data(),
                    static_cast<std::uint32_t>(1u << players.n_players())};
  if (rule.kind == ValueRule::Kind::dominance) {
    FoldAndTable both(ws.fold, table);
    walked = walk_coalitions(n_alive, ws, both);
  } else if (rule.folds()) {
    walked = walk_coalitions(n_alive, ws, ws.fold);
  } else {
    walked = walk_coalitions(n_alive, ws, table);
  }
  if (!walked) {
    for (int z = 0; z < n_alive; ++z) write_na(i, ws.alive[z]);
    return;
  }
  for (int z = 0; z < n_alive; ++z) {
    write_values(i, ws.alive[z], ws.fold, z, ws.rsq.data(), ws);
  }
}

// Window i's one fitted response, its controls partialled out as the scalar
// walk would, waits for a lane; the fourth waiting window starts the walk.
void GlideShapMatWindows::queue_for_lanes(int i, Workspace& ws) {
  const double* A = ws.verdict.scaled_regressors.data();
  const double* Y = ws.scaled_responses.data();
  if (!partial_out_controls(1, ws, A, Y)) {
    write_na(i, ws.alive[0]);
    return;
  }
  // the players' columns, once the controls are partialled out
  const std::size_t n_cols = players.n_columns() - players.always.size();
  const int slot = ws.n_waiting;
  double* system = ws.lane_systems.data() + slot * n_cols * (n_cols + 1);
  std::copy(A, A + n_cols * n_cols, system);
  std::copy(Y, Y + n_cols, system + n_cols * n_cols);
  ws.lane_windows[slot] = {system, system + n_cols * n_cols,
                           ws.scaled_syy[0], ws.root_explained[0]};
  ws.lane_rows[slot] = i;
  ws.lane_responses[slot] = ws.alive[0];
  if (++ws.n_waiting == k_lanes) walk_lanes(ws);
}

// The waiting windows' coalitions, one window per lane, and their values
// written as the scalar walk's would be.
void GlideShapMatWindows::walk_lanes(Workspace& ws) {
  const std::uint32_t n_subsets = std::uint32_t{1} << players.n_players();
  SubsetTable tables[k_lanes];
  for (int l = 0; l < k_lanes; ++l) {
    tables[l] = {rule.needs_table() ? ws.lane_rsq.data() + l * n_subsets
                                    : nullptr,
                 n_subsets};
  }
  const bool dominance = rule.kind == ValueRule::Kind::dominance;
  ShapleyFold* fold = rule.folds() ? &ws.lane_fold : nullptr;
  SubsetTable* apart = rule.needs_table() && !dominance ? tables : nullptr;
  double* interleaved = dominance ? ws.lane_rsq.data() : nullptr;
  unsigned failed = 0;
  if (ws.lane_tree) {
    ws.lane_tree->walk(ws.lane_windows, ws.n_waiting, fold, apart, interleaved);
  } else {
    failed = ws.lane_block_tree->walk(ws.lane_windows, ws.n_waiting, fold,
                                      apart, interleaved);
  }
  // the dominance statistics of the four windows at once, from the table
  // of their values side by side
  const std::size_t n_pairs =
      static_cast<std::size_t>(players.n_players()) * players.n_players();
  double* conditional = ws.dominance.data();
  double* complete = conditional + n_pairs * k_lanes;
  if (dominance) {
    rule.dominance->conditional_lanes(ws.lane_rsq.data(), conditional);
    rule.dominance->complete_lanes(ws.lane_rsq.data(), complete);
  }
  for (int l = 0; l < ws.n_waiting; ++l) {
    const int i = ws.lane_rows[l];
    const int response = ws.lane_responses[l];
    // a block that could not be factored leaves the window NA, as the
    // scalar walk leaves it
    if (failed & (1u << l)) {
      write_na(i, response);
      continue;
    }
    write_values(i, response, ws.lane_fold, l,
                 dominance ? nullptr : ws.lane_rsq.data(), ws);
    if (dominance) {
      store_dominance(i, outputs[response], conditional + l, complete + l,
                      k_lanes);
    }
  }
  ws.n_waiting = 0;
}

// Every coalition's R-squared to the rule, for the alive responses: the
// controls are eliminated first, then the players' tree walks the rest, one
// column or one block of columns per step. False when a coalition's system
// cannot be factored.
template <typename Rule>
bool GlideShapMatWindows::walk_coalitions(int n_alive, Workspace& ws,
                                          Rule& value_rule) const {
  const double* A = ws.verdict.scaled_regressors.data();
  const double* Y = ws.scaled_responses.data();
  const double* syy = ws.scaled_syy.data();
  if (plain) {
    ws.tree.walk(A, Y, syy, n_alive, value_rule);
    return true;
  }
  if (!partial_out_controls(n_alive, ws, A, Y)) return false;
  const double* root = ws.root_explained.data();
  if (players.singletons()) {
    ws.tree.walk(A, Y, syy, n_alive, value_rule, root);
    return true;
  }
  return ws.block_tree.walk(A, Y, syy, root, n_alive, value_rule);
}

// The controls eliminated from the window's scaled system: A and Y then
// point at the players' partialled cross-products, and the workspace's
// root_explained holds what the controls explain. False when they cannot
// be factored.
bool GlideShapMatWindows::partial_out_controls(int n_alive, Workspace& ws,
                                               const double*& A,
                                               const double*& Y) const {
  double* root = ws.root_explained.data();
  std::fill(root, root + n_alive, 0.0);
  const int a = static_cast<int>(players.always.size());
  if (a == 0) return true;
  if (!eliminate_block(A, Y, stats.p, n_alive, 0, a, root,
                       ws.partialled_regressors.data(),
                       ws.partialled_responses.data(), ws.elimination.data())) {
    return false;
  }
  A = ws.partialled_regressors.data();
  Y = ws.partialled_responses.data();
  return true;
}

// Sampled Shapley values of the alive responses of window i, from orders
// drawn from a stream keyed by the window and its first alive response, so
// that they do not depend on the thread or the run.
void GlideShapMatWindows::sample_values(int i, int n_alive, Workspace& ws) {
  const double* A = ws.verdict.scaled_regressors.data();
  const double* Y = ws.scaled_responses.data();
  const std::uint64_t row = rule.first_row + static_cast<std::uint64_t>(i);
  KeyedStream stream(rule.seed,
                     (row << 24) ^ static_cast<std::uint64_t>(ws.alive[0]));
  const bool done =
      partial_out_controls(n_alive, ws, A, Y) &&
      ws.sampler.estimate(A, Y, ws.scaled_syy.data(), n_alive, stream,
                          rule.sampling, ws.sampled.data(),
                          ws.sampled_se.data()) > 0;
  const int n_players = players.n_players();
  for (int z = 0; z < n_alive; ++z) {
    if (!done) {
      write_na(i, ws.alive[z]);
      continue;
    }
    const PlayerOutputs& out = outputs[ws.alive[z]];
    for (int j = 0; j < n_players; ++j) {
      const std::size_t cell = i + static_cast<std::size_t>(j) * n_rows;
      out.values[cell] = ws.sampled[z * n_players + j];
      out.std_error[cell] = ws.sampled_se[z * n_players + j];
    }
    if (out.always_r_squared != nullptr) {
      out.always_r_squared[i] =
          ws.root_explained[z] / ws.scaled_syy[z];
    }
  }
}

// The values of window i for a response that its walk handed to `fold` as
// response alive_index, or tabulated at that place of `tables`.
void GlideShapMatWindows::write_values(int i, int response,
                                       const ShapleyFold& fold, int alive_index,
                                       const double* tables, Workspace& ws) {
  const PlayerOutputs& out = outputs[response];
  const int n_players = players.n_players();
  double* values = ws.contrib.data();
  // no table for the statistics of windows that walked in lanes, which
  // walk_lanes() writes itself
  const double* rsq = rule.needs_table() && tables != nullptr
                          ? tables + (std::size_t{1} << n_players) * alive_index
                          : nullptr;
  if (rule.folds()) {
    fold.finish(alive_index, values);
  } else {
    rule.table->values(rsq, values);
  }
  for (int j = 0; j < n_players; ++j) {
    out.values[i + static_cast<std::size_t>(j) * n_rows] = values[j];
  }
  if (out.always_r_squared != nullptr) {
    out.always_r_squared[i] =
        rule.folds() ? fold.empty_r_squared(alive_index) : rsq[0];
  }
  if (rule.kind == ValueRule::Kind::dominance && rsq != nullptr) {
    write_dominance(i, out, rsq, ws);
  }
}

// The conditional and complete dominance statistics of window i, from the
// table of its coalitions' R-squared values.
void GlideShapMatWindows::write_dominance(int i, const PlayerOutputs& out,
                                          const double* rsq,
                                          Workspace& ws) const {
  const std::size_t n_pairs =
      static_cast<std::size_t>(players.n_players()) * players.n_players();
  double* conditional = ws.dominance.data();
  double* complete = conditional + n_pairs;
  rule.dominance->conditional(rsq, conditional);
  rule.dominance->complete(rsq, complete);
  store_dominance(i, out, conditional, complete, 1);
}

// Window i's dominance statistics into its outputs, from statistic k at
// conditional[k * stride] and complete[k * stride]; a player against
// itself is NA.
void GlideShapMatWindows::store_dominance(int i, const PlayerOutputs& out,
                                          const double* conditional,
                                          const double* complete,
                                          int stride) const {
  const int n_players = players.n_players();
  for (int a = 0; a < n_players; ++a) {
    for (int b = 0; b < n_players; ++b) {
      const std::size_t k = a + static_cast<std::size_t>(n_players) * b;
      out.conditional[i + k * n_rows] = conditional[k * stride];
      out.complete[i + k * n_rows] = a == b ? NA_REAL : complete[k * stride];
    }
  }
}

// The values of one response of window i from the table of every
// coalition's R-squared on the span of its columns, for a window whose
// columns are dependent (or so near it that a coalition cannot be solved).
// False when there are too many players to tabulate.
bool GlideShapMatWindows::spanned_values(int i, int response,
                                         const arma::mat& S,
                                         const arma::vec& norm2,
                                         const arma::vec& s, double s_yy,
                                         Workspace& ws) {
  const int n_players = players.n_players();
  if (n_players > k_max_table_players) return false;
  if (!ws.spanned) {
    ws.spanned = std::make_unique<SpannedTree>(
        static_cast<int>(players.always.size()), players.block_sizes(),
        k_min_rcond);
    ws.spanned_rsq.resize(std::size_t{1} << n_players);
  }
  double* rsq = ws.spanned_rsq.data();
  const bool dropped =
      ws.spanned->table(S.memptr(), norm2.memptr(), s.memptr(), s_yy, rsq);
  write_table_values(i, response, rsq, dropped, ws);
  return true;
}

// The values of one response of window i from the table of every
// coalition's R-squared, `rsq`: exact, so with no standard error; `dropped`
// when a column was passed over as dependent.
void GlideShapMatWindows::write_table_values(int i, int response,
                                             const double* rsq, bool dropped,
                                             Workspace& ws) {
  const int n_players = players.n_players();
  const PlayerOutputs& out = outputs[response];
  double* values = ws.contrib.data();
  if (rule.table != nullptr) {
    rule.table->values(rsq, values);
  } else {
    shapley_from_table(rsq, n_players, values);
  }
  for (int j = 0; j < n_players; ++j) {
    const std::size_t cell = i + static_cast<std::size_t>(j) * n_rows;
    out.values[cell] = values[j];
    // the values are exact: nothing was sampled
    if (out.std_error != nullptr) out.std_error[cell] = 0.0;
  }
  if (out.always_r_squared != nullptr) out.always_r_squared[i] = rsq[0];
  if (out.dropped != nullptr && dropped) out.dropped[i] = 1.0;
  if (rule.kind == ValueRule::Kind::dominance) {
    write_dominance(i, out, rsq, ws);
  }
}

// Whether the coalitions of window i can be computed from its rows: the
// rows are at hand (not for covariance input), and the table of every
// coalition is small enough to hold and to fill.
bool GlideShapMatWindows::rows_affordable(int n_responses) const {
  return rows != nullptr && players.n_players() <= k_max_table_players &&
         orthogonal_table_work(max_rows, stats.p,
                               n_responses, players.n_players()) <=
             k_most_row_work;
}

// The responses `pending` of window i (fitted, but from cross-products too
// ill-conditioned to solve accurately): every coalition's R-squared from the
// window's rows, or NA as ill-conditioned where that cannot be done.
void GlideShapMatWindows::values_from_rows(int i, int n_pending,
                                           Accuracy accuracy, Workspace& ws) {
  if (n_pending == 0) return;
  if (accuracy != Accuracy::from_rows) {
    for (int z = 0; z < n_pending; ++z) write_ill_conditioned(i, ws.pending[z]);
    return;
  }
  const int p = stats.p;
  std::vector<int> columns(verdict.order());
  for (int z = 0; z < n_pending; ++z) columns.push_back(p + ws.pending[z]);
  double sum_w = 0.0;
  const int m = rows->gather(i, columns, ws.rows, ws.row_means, &sum_w);
  const std::size_t n_subsets = std::size_t{1} << players.n_players();
  ws.row_rsq.resize(n_subsets * n_pending);
  orthogonal_rsq_table(ws.rows.data(), m, p, n_pending,
                       static_cast<int>(players.always.size()),
                       players.block_sizes(), ws.row_rsq.data(), ws.row_stack);
  for (int z = 0; z < n_pending; ++z) {
    write_table_values(i, ws.pending[z], ws.row_rsq.data() + z * n_subsets,
                       false, ws);
  }
}

void GlideShapMatWindows::write_ill_conditioned(int i, int response) {
  write_na(i, response);
  const PlayerOutputs& out = outputs[response];
  if (out.why_na != nullptr) {
    out.why_na[i] = static_cast<double>(NaReason::ill_conditioned);
  }
}

}  // namespace glide
