/*
 * Fills a table of R-squared for every coalition of multi-column players, and turns such a table
 * into Shapley values. table() sweeps the controls out of a copy of the system, cuts them away and
 * hands the rest to expand(), which recurses depth first and sweeps in one player per step. A
 * column that sweep() passes over changes neither the system nor the explained sum. The node
 * buffers, rsq_, inv_syy_ and passed_over_ are shared by the whole recursion, so one object serves
 * one table() call at a time.
 */
#include "subsets/spanned_tree.h"

#include "run/stop.h"
#include "subsets/subset_tree.h"

#include <cstddef>

namespace glide {

namespace {

// The k x k lower-right block of the m x m matrix B, from row and column
// `from` on, into `into`; the same part of the vectors r and levels.
void cut(const std::vector<double>& B, const std::vector<double>& r,
         const std::vector<double>& levels, int m, int from,
         std::vector<double>& into_M, std::vector<double>& into_r,
         std::vector<double>& into_levels) {
  const int k = m - from;
  into_M.resize(static_cast<std::size_t>(k) * k);
  into_r.assign(r.begin() + from, r.begin() + m);
  into_levels.assign(levels.begin() + from, levels.begin() + m);
  for (int v = 0; v < k; ++v) {
    for (int u = 0; u < k; ++u) {
      into_M[u + static_cast<std::size_t>(v) * k] =
          B[(from + u) + static_cast<std::size_t>(from + v) * m];
    }
  }
}

}  // namespace

SpannedTree::SpannedTree(int n_controls, const std::vector<int>& block_sizes,
                         double floor_factor)
    : a_(n_controls), sizes_(block_sizes), n_columns_(0),
      floor_factor_(floor_factor),
      nodes_(block_sizes.size() + 1), scratch_(block_sizes.size() + 1) {
  for (int size : sizes_) {
    start_.push_back(n_columns_);
    n_columns_ += size;
  }
}

double SpannedTree::sweep(std::vector<double>& B, std::vector<double>& r,
                          const std::vector<double>& levels, int m,
                          int j) {
  const std::size_t col_j = static_cast<std::size_t>(j) * m;
  // This is what earlier sweeps left of column j's sum of squares, whereas levels[j] keeps its
  // starting value, so the test measures the remainder against the column's original size.
  const double d = B[j + col_j];
  // also passes over a NaN, which only a column beyond the data's range
  // gives
  if (!(d > floor_factor_ * levels[j])) {
    passed_over_ = true;
    return 0.0;
  }
  const double explained = r[j] * r[j] / d;
  for (int v = j + 1; v < m; ++v) {
    const std::size_t col_v = static_cast<std::size_t>(v) * m;
    const double f = B[j + col_v] / d;
    // Row j and column j are read but not written, so each v sees the same pivot data. Both
    // triangles are updated because the next sweep reads from both.
    for (int u = j + 1; u < m; ++u) B[u + col_v] -= B[u + col_j] * f;
    r[v] -= r[j] * f;
  }
  return explained;
}

bool SpannedTree::table(const double* S, const double* levels,
                        const double* s, double syy, double* rsq) {
  rsq_ = rsq;
  // Reset before the controls are swept, so a control that is passed over also makes table()
  // return true.
  passed_over_ = false;
  inv_syy_ = 1.0 / syy;
  const int c = a_ + n_columns_;
  Node& whole = scratch_[0];
  whole.M.assign(S, S + static_cast<std::size_t>(c) * c);
  whole.r.assign(s, s + c);
  whole.levels.assign(levels, levels + c);
  double explained = 0.0;
  for (int j = 0; j < a_; ++j) {
    explained += sweep(whole.M, whole.r, whole.levels, c, j);
  }
  rsq[0] = explained * inv_syy_;
  Node& root = nodes_[0];
  cut(whole.M, whole.r, whole.levels, c, a_, root.M, root.r, root.levels);
  expand(0, 0, 0, explained);
  return passed_over_;
}

// The node at `depth` holds the columns of the players from `first_player`
// on, partialled on the coalition `mask`, which explains `explained`.
void SpannedTree::expand(int depth, int first_player, std::uint32_t mask,
                         double explained) {
  const int n_players = static_cast<int>(sizes_.size());
  const Node& node = nodes_[depth];
  const int m = n_columns_ - start_[first_player];
  for (int k = first_player; k < n_players; ++k) {
    // Players between first_player and k are cut away, since coalitions below this child add only
    // players after k. With P = 3 the masks are filled in the order 1, 3, 7, 5, 2, 6, 4.
    const int offset = start_[k] - start_[first_player];
    Node& child = scratch_[depth + 1];
    // The node must stay intact for its later children, so each child is swept in a scratch copy.
    cut(node.M, node.r, node.levels, m, offset, child.M, child.r,
        child.levels);
    const int mk = m - offset;
    double child_explained = explained;
    for (int j = 0; j < sizes_[k]; ++j) {
      child_explained += sweep(child.M, child.r, child.levels, mk, j);
    }
    const std::uint32_t child_mask = mask | (std::uint32_t{1} << k);
    rsq_[child_mask] = child_explained * inv_syy_;
    if (k + 1 < n_players) {
      if (n_players - k - 1 >= k_stop_look_players) leave_if_stop_requested();
      Node& next = nodes_[depth + 1];
      // Drops player k's own columns, already swept in. The next k can reuse nodes_[depth + 1]
      // because the recursion below has returned by then.
      cut(child.M, child.r, child.levels, mk, sizes_[k], next.M, next.r,
          next.levels);
      expand(depth + 1, k + 1, child_mask, child_explained);
    }
  }
}

void shapley_from_table(const double* rsq, int P, double* values) {
  // w_s = s! (P - 1 - s)! / P!, built up by its ratio in extended precision
  std::vector<long double> w(P, 0.0L);
  w[0] = 1.0L / P;
  for (int s = 1; s < P; ++s) {
    w[s] = w[s - 1] * static_cast<long double>(s) /
           static_cast<long double>(P - s);
  }
  const std::uint32_t n_masks = std::uint32_t{1} << P;
  for (int j = 0; j < P; ++j) {
    leave_if_stop_requested();
    const std::uint32_t bit = std::uint32_t{1} << j;
    long double sum = 0.0L;
    for (std::uint32_t mask = 0; mask < n_masks; ++mask) {
      if (mask & bit) continue;
      // The cast makes the subtraction itself run in long double, before the gain is weighted.
      sum += w[__builtin_popcount(mask)] *
             (static_cast<long double>(rsq[mask | bit]) - rsq[mask]);
    }
    values[j] = static_cast<double>(sum);
  }
}

}  // namespace glide
