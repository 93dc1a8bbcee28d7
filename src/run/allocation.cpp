/*
 * Raises the R errors for memory that ran out and for statistics too large to index.
 */
#include "run/run.h"

#include <Rcpp.h>

#include <cstdint>
#include <limits>

namespace glide {

void fail_allocation(const char* what, double bytes) {
  // Mb here are 2^20 bytes: 8e6 bytes print as 7.6.
  Rcpp::stop("cannot allocate %.1f Mb for %s", bytes / 1048576.0, what);
}

void check_stats_size(double n_elements, int n, int p, int g) {
  // Compared as doubles, so 70000 * 70000 = 4.9e9 elements are refused, not wrapped.
  if (n_elements <= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return;
  }
  Rcpp::stop("too many windows and columns for one call: %d rows with %d "
             "regressors and %d responses; split the rows or the responses",
             n, p, g);
}

}  // namespace glide
