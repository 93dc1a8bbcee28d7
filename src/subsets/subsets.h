#ifndef TIDEWISE_SUBSETS_SUBSETS_H
#define TIDEWISE_SUBSETS_SUBSETS_H

// The subsets engine: every coalition of a window's players, its R-squared
// for every response, and the value rules that turn those into one number
// per player. Plain C++ on a window's cross-products; nothing here knows R.
//
// A value rule is what SubsetTree::walk() calls for each coalition, as
// rule(mask, z, r_squared) with mask the coalition (bit j for player j), z
// the response and r_squared its R-squared on that coalition; the empty
// coalition comes first with R-squared 0. A rule that needs all values at
// once collects them in a SubsetTable; one that can fold them as they come
// needs no table.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace glide {

// The coalitions of p players form a tree: the children of a coalition S add
// one player after the last one of S. A node keeps the cross-products of the
// players still to come and of the responses, with those of S partialled
// out (the Schur complement of S); adding player k to S raises the explained
// sum of squares of each response by c_ky^2 / c_kk, and the child's matrix
// is one elimination step from its parent's. Every coalition then costs a
// few flops per remaining player and response instead of a solve of its own.
class SubsetTree {
 public:
  SubsetTree(int p, int max_responses);

  // A: p x p player cross-products (column-major, upper triangle read); Y:
  // p x g player-response cross-products (column-major); syy: the g
  // responses' sums of squares.
  template <typename Rule>
  void walk(const double* A, const double* Y, const double* syy, int g,
            Rule& rule);

 private:
  template <typename Rule>
  void expand(int level, int first_col, int m, std::uint32_t mask, Rule& rule);

  int p_;
  int g_;
  const double* inv_syy_;
  // Per tree level: the partialled player block (m x m), the partialled
  // player-response block (m x g) and each response's explained sum.
  std::vector<std::vector<double>> regressors_;
  std::vector<std::vector<double>> responses_;
  std::vector<std::vector<double>> explained_;
  std::vector<std::vector<double>> inv_pivots_;
  std::vector<double> inv_syy_store_;
  std::vector<double> pivot_row_;
};

// A rule's table of every coalition's R-squared: for response z, coalition k
// at rsq[z * 2^p + k].
struct SubsetTable {
  double* rsq;
  std::uint32_t n_subsets;

  void operator()(std::uint32_t mask, int z, double r_squared) {
    rsq[z * n_subsets + mask] = r_squared;
  }
};

// The Shapley value: weights k! (p - 1 - k)! / p! by coalition size k, and
// the size of every coalition.
class ShapleyWeights {
 public:
  explicit ShapleyWeights(int p);

  int p() const { return p_; }
  // The contributions of the p players in one window from its table of 2^p
  // coalition R-squared values: for player j, the weighted gains of adding j
  // to every coalition that lacks it, coalitions in ascending order.
  void contributions(const double* rsq, double* contrib) const;

 private:
  int p_;
  std::vector<double> by_size_;
  std::vector<std::uint8_t> subset_size_;
};

template <typename Rule>
void SubsetTree::walk(const double* A, const double* Y, const double* syy,
                      int g, Rule& rule) {
  g_ = g;
  for (int z = 0; z < g; ++z) {
    inv_syy_store_[z] = 1.0 / syy[z];
    rule(0, z, 0.0);
    explained_[0][z] = 0.0;
  }
  inv_syy_ = inv_syy_store_.data();
  const std::size_t p = static_cast<std::size_t>(p_);
  std::copy(A, A + p * p, regressors_[0].begin());
  std::copy(Y, Y + p * g, responses_[0].begin());
  expand(0, 0, p_, 0, rule);
}

// Node at `level` (its coalition has `level` players, given by `mask`); its
// matrices hold the m players first_col .. p - 1 with the coalition
// partialled out.
template <typename Rule>
void SubsetTree::expand(int level, int first_col, int m, std::uint32_t mask,
                        Rule& rule) {
  const double* M = regressors_[level].data();
  const double* Y = responses_[level].data();
  const double* E = explained_[level].data();
  double* Mc = regressors_[level + 1].data();
  double* Yc = responses_[level + 1].data();
  double* Ec = explained_[level + 1].data();
  double* row = pivot_row_.data();
  // The pivots' reciprocals first: independent divisions overlap, where one
  // per child would each wait for the last.
  double* inv_pivot = inv_pivots_[level].data();
  for (int k = 0; k < m; ++k) inv_pivot[k] = 1.0 / M[k + k * m];

  for (int k = 0; k < m; ++k) {
    const std::uint32_t child = mask | (std::uint32_t{1} << (first_col + k));
    for (int z = 0; z < g_; ++z) {
      const double c = Y[k + z * m];
      Ec[z] = E[z] + c * c * inv_pivot[k];
      rule(child, z, Ec[z] * inv_syy_[z]);
    }
    const int mc = m - 1 - k;
    if (mc == 0) continue;
    if (mc == 1) {
      // The child's one child, the last player, without a level of its own.
      const int last = m - 1;
      const double r = M[k + last * m];
      const double pivot = M[last + last * m] - r * r * inv_pivot[k];
      const double inv_last = 1.0 / pivot;
      const std::uint32_t grandchild =
          child | (std::uint32_t{1} << (first_col + last));
      for (int z = 0; z < g_; ++z) {
        const double c = Y[last + z * m] - r * Y[k + z * m] * inv_pivot[k];
        rule(grandchild, z, (Ec[z] + c * c * inv_last) * inv_syy_[z]);
      }
      continue;
    }

    // Eliminate player k from the players after it and the responses.
    for (int i = 0; i < mc; ++i) row[i] = M[k + (k + 1 + i) * m];
    for (int j = 0; j < mc; ++j) {
      const double r_j = row[j] * inv_pivot[k];
      const double* M_col = M + (k + 1 + j) * m + (k + 1);
      double* Mc_col = Mc + j * mc;
      for (int i = 0; i <= j; ++i) Mc_col[i] = M_col[i] - row[i] * r_j;
    }
    for (int z = 0; z < g_; ++z) {
      const double r_z = Y[k + z * m] * inv_pivot[k];
      const double* Y_col = Y + z * m + (k + 1);
      double* Yc_col = Yc + z * mc;
      for (int i = 0; i < mc; ++i) Yc_col[i] = Y_col[i] - row[i] * r_z;
    }
    expand(level + 1, first_col + k + 1, mc, child, rule);
  }
}

}  // namespace glide

#endif  // TIDEWISE_SUBSETS_SUBSETS_H
