#include "checks/r_objects.h"

#include <string>

Rcpp::CharacterVector dimnames_lm_y(const Rcpp::List& dimnames,
                                    const int& n_cols) {
  // A response with row names but no column names carries NULL in place of
  // its column names; it is named like a response without dimension names.
  if (dimnames.size() < 2 || Rf_isNull(dimnames[1])) {
    Rcpp::CharacterVector names(n_cols);
    for (int k = 0; k < n_cols; ++k) {
      names[k] = "y" + std::to_string(k + 1);
    }
    return names;
  }
  return Rcpp::as<Rcpp::CharacterVector>(dimnames[1]);
}
