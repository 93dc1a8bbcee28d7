/*
 * Groups response columns through a map keyed by the rows that only the response lacks, so columns
 * with the same combined flags share one entry.
 */
#include "checks/checks.h"

#include <cmath>
#include <map>
#include <utility>

namespace glide {

std::vector<ResponseGroup> group_by_missing_rows(const double* x, int n, int p,
                                                 const double* y, int q) {
  arma::uvec regressor_na(n, arma::fill::zeros);
  for (int j = 0; j < p; ++j) {
    const double* column = x + static_cast<std::size_t>(j) * n;
    for (int i = 0; i < n; ++i) {
      if (std::isnan(column[i])) regressor_na[i] = 1;
    }
  }
  std::vector<ResponseGroup> groups;
  std::map<std::vector<int>, std::size_t> group_of;
  for (int z = 0; z < q; ++z) {
    const double* column = y + static_cast<std::size_t>(z) * n;
    std::vector<int> own_na;
    for (int i = 0; i < n; ++i) {
      // Rows a regressor already lacks stay out of the key: with row 1 flagged there, responses
      // missing {1, 3} and {3} both get key {3}.
      if (std::isnan(column[i]) && regressor_na[i] == 0) own_na.push_back(i);
    }
    const auto found = group_of.find(own_na);
    if (found != group_of.end()) {
      groups[found->second].responses.push_back(z);
      continue;
    }
    ResponseGroup group;
    group.responses.push_back(z);
    group.any_na = regressor_na;
    for (int i : own_na) group.any_na[i] = 1;
    // The size is read before the push_back below, so it is the new group's index.
    group_of.emplace(std::move(own_na), groups.size());
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace glide
