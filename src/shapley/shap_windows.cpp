#include "shapley/shap_windows.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace glide {

namespace {

// A principal submatrix of a positive semi-definite system is never worse
// conditioned than sqrt(size) times the whole in the 1-norm (its largest
// column sum is no larger and its smallest eigenvalue no smaller). Above
// this many times the solvability limit every subset of a window is
// therefore solvable; the factor 8 covers the rounding of the computed
// inverses the limit is judged on.
double every_subset_rcond(int p) { return 8.0 * std::sqrt(p) * k_min_rcond; }

// Far enough above that bound, a condition number found without the exact
// steps of EquilibratedSystem decides as well: the inverse it is judged on is
// then accurate to far better than this factor.
constexpr double k_clear_margin = 16.0;

// The reciprocal condition number in the 1-norm of a symmetric positive
// definite p x p matrix A (column-major), through its Cholesky factor and
// the exact inverse; 0 when A is not numerically positive definite. L and
// inverse are p x p scratch.
double cholesky_rcond(const double* A, int p, double* L, double* inverse) {
  if (!cholesky_factor(A, p, p, L)) return 0.0;
  // L^-1 in place of L, column by column (lower triangular).
  for (int j = 0; j < p; ++j) {
    L[j + j * p] = 1.0 / L[j + j * p];
    for (int i = j + 1; i < p; ++i) {
      double v = 0.0;
      for (int k = j; k < i; ++k) v -= L[i + k * p] * L[k + j * p];
      L[i + j * p] = v / L[i + i * p];
    }
  }
  // A^-1 = L^-T L^-1; its largest column sum, and A's.
  double norm_inverse = 0.0;
  double norm_a = 0.0;
  for (int j = 0; j < p; ++j) {
    double column = 0.0;
    double column_a = 0.0;
    for (int i = 0; i < p; ++i) {
      double v = 0.0;
      for (int k = std::max(i, j); k < p; ++k) v += L[k + i * p] * L[k + j * p];
      inverse[i + j * p] = v;
      column += std::fabs(v);
      column_a += std::fabs(A[i + j * p]);
    }
    norm_inverse = std::max(norm_inverse, column);
    norm_a = std::max(norm_a, column_a);
  }
  return 1.0 / (norm_a * norm_inverse);
}

}  // namespace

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
                                          const ValueRule& rule,
                                          int block_size)
    : tree(rule.kind == ValueRule::Kind::sample ? 1 : players.n_players(),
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
      scaled_regressors(static_cast<std::size_t>(players.n_columns()) *
                        players.n_columns()),
      factor(scaled_regressors.size()), inverse(scaled_regressors.size()),
      scaled_responses(static_cast<std::size_t>(players.n_columns()) *
                       block_size),
      scaled_syy(block_size), contrib(players.n_players()),
      alive(block_size) {
  const std::size_t p = players.n_columns();
  const std::size_t a = players.always.size();
  if (a > 0) {
    partialled_regressors.resize((p - a) * (p - a));
    partialled_responses.resize((p - a) * block_size);
    elimination.resize(a * (p + block_size));
  }
  root_explained.resize(block_size);
  if (rule.kind == ValueRule::Kind::dominance) {
    dominance.resize(static_cast<std::size_t>(players.n_players()) *
                     players.n_players());
  }
}

GlideShapMatWindows::GlideShapMatWindows(
    const GroupStats& stats, bool intercept, bool weights_nonnegative,
    int block_size, const Players& players, const ValueRule& rule,
    const std::vector<PlayerOutputs>& outputs, int n_rows, int n_slices)
    : stats(stats), intercept(intercept),
      weights_nonnegative(weights_nonnegative), block_size(block_size),
      n_blocks((stats.g + block_size - 1) / block_size), players(players),
      rule(rule), order(players.column_order()),
      plain(players.always.empty() && players.singletons()),
      outputs(outputs), n_rows(n_rows), run_first(0), run_last(0) {
  workspaces.reserve(n_slices);
  for (int s = 0; s < n_slices; ++s) {
    workspaces.emplace_back(players, rule, block_size);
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
    for (std::size_t s = begin; s < end; ++s) {
      const std::size_t first_unit = n_units * s / n_slices;
      const std::size_t last_unit = n_units * (s + 1) / n_slices;
      for (std::size_t u = first_unit; u < last_unit; ++u) {
        const int i = run_first + static_cast<int>(u / n_blocks);
        const int first_response = static_cast<int>(u % n_blocks) * block_size;
        const int n_responses = std::min(block_size, stats.g - first_response);
        window(i, first_response, n_responses, workspaces[s]);
      }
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
}

// The decisions are those of a regression on each subset alone: a window
// gives contributions only when every subset can be fitted, and the whole
// set is the one that fails first on missing statistics, on too few rows and
// on a constant response; solvability of the subsets follows from that of
// the whole set except near the limit, where each subset is judged itself.
void GlideShapMatWindows::window(int i, int first_response, int n_responses,
                                 Workspace& ws) {
  const int p = stats.p;
  // the statistics of window i, and where its outputs go
  const int w = stats.slot(i);
  const double* C = stats.pair_cross.colptr(w);
  const int n_fit = p + (intercept ? 1 : 0);

  bool regressors_ok = stats.n_obs[w] >= static_cast<double>(n_fit);
  // The regressor pairs take the slots before the first response's.
  const int first_response_slot = stats.layout.column_begin[p];
  for (int v = 0; regressors_ok && v < first_response_slot; ++v) {
    if (std::isnan(C[v])) regressors_ok = false;
  }
  if (!regressors_ok) {
    for (int z = 0; z < n_responses; ++z) write_na(i, first_response + z);
    return;
  }

  // The columns in the order of the window system (that of x for the plain
  // split); a pair's slot is found from its later column.
  arma::mat S(p, p);
  for (int a = 0; a < p; ++a) {
    for (int b = 0; b <= a; ++b) {
      const int late = std::max(order[a], order[b]);
      const int early = std::min(order[a], order[b]);
      S(a, b) = C[stats.layout.column_begin[late] + early];
      S(b, a) = S(a, b);
    }
  }
  arma::vec norm2 = S.diag();
  if (intercept) {
    arma::vec x_mean(p);
    for (int a = 0; a < p; ++a) x_mean[a] = stats.mean_xy(w, order[a]);
    norm2 = S.diag() + stats.sum_w[w] * arma::square(x_mean);
  }
  arma::vec scale;
  bool solvable = equilibrating_scale(S, norm2, scale);
  bool subsets_follow = false;
  double* A = ws.scaled_regressors.data();
  if (solvable) {
    // Regressors scaled by powers of two, so that neither the decisions nor
    // the pivots depend on their units.
    for (int a = 0; a < p; ++a) {
      for (int c = 0; c < p; ++c) {
        A[c + a * p] = S(c, a) * scale[c] * scale[a];
      }
    }
    // Whether the system can be solved depends on the regressors alone, for
    // any finite right-hand side; a response with infinite cross-products
    // is refused on its own below. Only near the limit does it take the
    // exact steps of a single regression.
    const bool clearly_solvable =
        weights_nonnegative &&
        cholesky_rcond(A, p, ws.factor.data(), ws.inverse.data()) >=
            k_clear_margin * every_subset_rcond(p);
    subsets_follow = clearly_solvable;
    if (!clearly_solvable) {
      EquilibratedSystem system(S, norm2);
      arma::vec b(p);
      solvable = system.solve(arma::vec(p, arma::fill::zeros), b);
      subsets_follow = solvable && weights_nonnegative &&
                       system.rcond() >= every_subset_rcond(p);
    }
  }
  // Dependent columns: NA, unless the call drops them (each response's
  // values then come from the span of every coalition's columns).
  if (!solvable && !(rule.drop_dependent && weights_nonnegative)) {
    for (int z = 0; z < n_responses; ++z) write_na(i, first_response + z);
    return;
  }
  arma::vec s(p);

  int n_alive = 0;
  for (int z = 0; z < n_responses; ++z) {
    // A response's pairs: with every regressor, then with itself.
    const double* Cz = C + stats.layout.column_begin[p + first_response + z];
    for (int a = 0; a < p; ++a) s[a] = Cz[order[a]];
    const double s_yy = Cz[p];
    double level_ss = s_yy;
    if (intercept) {
      const double y_mean = stats.mean_xy(w, p + first_response + z);
      level_ss += stats.sum_w[w] * y_mean * y_mean;
    }
    const bool fitted = s.is_finite() && response_varies(s_yy, level_ss);
    if (!fitted) {
      write_na(i, first_response + z);
      continue;
    }
    // sampled values take only the full regression's decisions
    const bool sampled = rule.kind == ValueRule::Kind::sample;
    if (!solvable ||
        !(subsets_follow || sampled || every_subset_solvable(S, norm2, s))) {
      if (!(rule.drop_dependent &&
            spanned_values(i, first_response + z, S, norm2, s, s_yy, ws))) {
        write_na(i, first_response + z);
      }
      continue;
    }
    const double y_scale = power_of_two_scale(s_yy);
    double* Y = ws.scaled_responses.data() + static_cast<std::size_t>(n_alive) * p;
    for (int a = 0; a < p; ++a) Y[a] = s[a] * scale[a] * y_scale;
    ws.scaled_syy[n_alive] = s_yy * y_scale * y_scale;
    ws.alive[n_alive] = first_response + z;
    ++n_alive;
  }
  if (n_alive == 0) return;

  if (rule.kind == ValueRule::Kind::sample) {
    sample_values(i, n_alive, ws);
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
  for (int z = 0; z < n_alive; ++z) write_values(i, ws.alive[z], z, ws);
}

// Every coalition's R-squared to the rule, for the alive responses: the
// controls are eliminated first, then the players' tree walks the rest, one
// column or one block of columns per step. False when a coalition's system
// cannot be factored.
template <typename Rule>
bool GlideShapMatWindows::walk_coalitions(int n_alive, Workspace& ws,
                                          Rule& value_rule) const {
  const double* A = ws.scaled_regressors.data();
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
  const double* A = ws.scaled_regressors.data();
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

void GlideShapMatWindows::write_values(int i, int response, int alive_index,
                                       Workspace& ws) {
  const PlayerOutputs& out = outputs[response];
  const int n_players = players.n_players();
  double* values = ws.contrib.data();
  const double* rsq =
      rule.needs_table()
          ? ws.rsq.data() + (std::size_t{1} << n_players) * alive_index
          : nullptr;
  if (rule.folds()) {
    ws.fold.finish(alive_index, values);
  } else {
    rule.table->values(rsq, values);
  }
  for (int j = 0; j < n_players; ++j) {
    out.values[i + static_cast<std::size_t>(j) * n_rows] = values[j];
  }
  if (out.always_r_squared != nullptr) {
    out.always_r_squared[i] =
        rule.folds() ? ws.fold.empty_r_squared(alive_index) : rsq[0];
  }
  if (rule.kind != ValueRule::Kind::dominance) return;
  const std::size_t n_pairs = static_cast<std::size_t>(n_players) * n_players;
  double* statistic = ws.dominance.data();
  rule.dominance->conditional(rsq, statistic);
  for (std::size_t k = 0; k < n_pairs; ++k) {
    out.conditional[i + k * n_rows] = statistic[k];
  }
  rule.dominance->complete(rsq, statistic);
  for (int j = 0; j < n_players; ++j) statistic[j + j * n_players] = NA_REAL;
  for (std::size_t k = 0; k < n_pairs; ++k) {
    out.complete[i + k * n_rows] = statistic[k];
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
    const std::size_t n_pairs =
        static_cast<std::size_t>(n_players) * n_players;
    double* statistic = ws.dominance.data();
    rule.dominance->conditional(rsq, statistic);
    for (std::size_t k = 0; k < n_pairs; ++k) {
      out.conditional[i + k * n_rows] = statistic[k];
    }
    rule.dominance->complete(rsq, statistic);
    for (int j = 0; j < n_players; ++j) {
      statistic[j + j * n_players] = NA_REAL;
    }
    for (std::size_t k = 0; k < n_pairs; ++k) {
      out.complete[i + k * n_rows] = statistic[k];
    }
  }
  return true;
}

// Each coalition of players, with the controls, judged as a regression of
// its own; the controls alone too when there are any.
bool GlideShapMatWindows::every_subset_solvable(const arma::mat& S,
                                                const arma::vec& norm2,
                                                const arma::vec& s) const {
  const int n_players = players.n_players();
  // One solve per coalition is out of reach for more players than a table
  // holds: such a window near the limit is not fitted.
  if (n_players > k_max_table_players) return false;
  const arma::uword a = players.always.size();
  std::vector<arma::uword> first_position(n_players);
  arma::uword position = a;
  for (int j = 0; j < n_players; ++j) {
    first_position[j] = position;
    position += players.members[j].size();
  }
  const std::uint32_t full = (std::uint32_t{1} << n_players) - 1;
  arma::vec b;
  for (std::uint32_t k = a > 0 ? 0 : 1; k <= full; ++k) {
    // a solve per coalition: seconds per window at 20 players
    if (k % 256 == 0) leave_if_stop_requested();
    arma::uvec cols(S.n_cols);
    arma::uword size = 0;
    for (arma::uword c = 0; c < a; ++c) cols[size++] = c;
    for (int j = 0; j < n_players; ++j) {
      if (!(k & (std::uint32_t{1} << j))) continue;
      for (std::size_t m = 0; m < players.members[j].size(); ++m) {
        cols[size++] = first_position[j] + m;
      }
    }
    cols.resize(size);
    EquilibratedSystem subset(S.submat(cols, cols), norm2.elem(cols));
    if (!subset.solve(s.elem(cols), b)) return false;
  }
  return true;
}

}  // namespace glide
