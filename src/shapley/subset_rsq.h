#ifndef TIDEWISE_SHAPLEY_SUBSET_RSQ_H
#define TIDEWISE_SHAPLEY_SUBSET_RSQ_H

#include <cstdint>
#include <vector>

namespace glide {

// The R-squared of the regression on every subset of p regressors, for g
// responses at once, from one window's cross-products. Subset k holds
// regressor j when bit j of k is set.
//
// The subsets form a tree: the children of a subset S add one regressor
// after the last one of S. A node keeps the cross-products of the regressors
// still to come and of the responses, with those of S partialled out (the
// Schur complement of S); adding regressor k to S raises the explained sum
// of squares of each response by c_ky^2 / c_kk, and the child's matrix is one
// elimination step from its parent's. Every subset then costs a few flops
// per remaining regressor and response instead of a solve of its own.
class SubsetRSquared {
 public:
  SubsetRSquared(int p, int max_responses);

  // A: p x p regressor cross-products (column-major, upper triangle read);
  // Y: p x g regressor-response cross-products (column-major); syy: the g
  // responses' sums of squares. Fills rsq[z * 2^p + k] for every subset k of
  // every response z; the empty subset gets 0.
  void compute(const double* A, const double* Y, const double* syy, int g,
               double* rsq);

 private:
  void expand(int level, int first_col, int m, std::uint32_t mask);

  int p_;
  int g_;
  std::uint32_t n_subsets_;
  double* rsq_;
  const double* inv_syy_;
  // Per tree level: the partialled regressor block (m x m), the partialled
  // regressor-response block (m x g) and each response's explained sum.
  std::vector<std::vector<double>> regressors_;
  std::vector<std::vector<double>> responses_;
  std::vector<std::vector<double>> explained_;
  std::vector<std::vector<double>> inv_pivots_;
  std::vector<double> inv_syy_store_;
  std::vector<double> pivot_row_;
};

// Shapley weights k! (p - 1 - k)! / p! by coalition size k, and the size of
// every subset.
class ShapleyWeights {
 public:
  explicit ShapleyWeights(int p);

  int p() const { return p_; }
  // The contributions of the p regressors in one window from its 2^p subset
  // R-squared values: for regressor j, the weighted gains of adding j to
  // every subset that lacks it, subsets in ascending order.
  void contributions(const double* rsq, double* contrib) const;

 private:
  int p_;
  std::vector<double> by_size_;
  std::vector<std::uint8_t> subset_size_;
};

}  // namespace glide

#endif  // TIDEWISE_SHAPLEY_SUBSET_RSQ_H
