/*
 * Names one reason why window i has no result for response z, by elimination: the tests in of()
 * run in a fixed order and the first that holds wins. They read running counts of rows, so a
 * window costs two lookups whatever its width. The count of complete rows is built at
 * construction, those of infinite rows once, on first need.
 */
#include "window_stats/window_stats.h"

#include <algorithm>
#include <cmath>

namespace glide {

NaReasons::NaReasons(const DataColumns& data, int p, const arma::uvec& any_na,
                     const WindowOptions& opt)
    : data_(data), p_(p), any_na_(any_na), width_(opt.width),
      needed_(std::max(opt.min_obs, p + (opt.intercept ? 1 : 0))),
      mark_na_(opt.mark_na) {
  const int n = data.n_rows();
  complete_before_.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int r = 0; r < n; ++r) {
    complete_before_[r + 1] = complete_before_[r] + (any_na[r] == 0 ? 1 : 0);
  }
}

// Rows of window i counted by a running count `before` of the rows.
int NaReasons::rows_in(int i, const std::vector<int>& before) const {
  // Entry k of `before` counts rows 0 to k - 1. With width 3, window 5 takes before[6] -
  // before[3], rows 3 to 5; early windows are cut at row 0.
  const int first = std::max(0, i - width_ + 1);
  return before[i + 1] - before[first];
}

void NaReasons::find_infinite_rows() const {
  const int n = data_.n_rows();
  const int g = data_.n_cols() - p_;
  std::vector<unsigned char> in_x(n, 0);
  for (int a = 0; a < p_; ++a) {
    const double* column = data_.column(a);
    for (int r = 0; r < n; ++r) in_x[r] |= std::isinf(column[r]) ? 1 : 0;
  }
  infinite_before_.assign(g, std::vector<int>(static_cast<std::size_t>(n) + 1, 0));
  for (int z = 0; z < g; ++z) {
    const double* y = data_.column(p_ + z);
    std::vector<int>& before = infinite_before_[z];
    for (int r = 0; r < n; ++r) {
      // An infinite regressor counts against every response, an infinite response against its own
      // only.
      const bool infinite = any_na_[r] == 0 && (in_x[r] || std::isinf(y[r]));
      before[r + 1] = before[r] + (infinite ? 1 : 0);
    }
  }
}

NaReason NaReasons::of(int i, int z) const {
  if (std::min(i + 1, width_) < needed_) return NaReason::too_short;
  if (rows_in(i, complete_before_) < needed_) return NaReason::incomplete;
  std::call_once(infinite_once_, [this] { find_infinite_rows(); });
  if (rows_in(i, infinite_before_[z]) > 0) return NaReason::non_finite;
  if (mark_na_ && any_na_[i] != 0) return NaReason::marked;
  // Not tested: singular is what remains.
  return NaReason::singular;
}

}  // namespace glide
