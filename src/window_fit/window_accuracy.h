#ifndef TIDEWISE_WINDOW_FIT_WINDOW_ACCURACY_H
#define TIDEWISE_WINDOW_FIT_WINDOW_ACCURACY_H

// Whether a window's values are accurate enough to be returned: the one
// place that decides it. The cross-products of a window are rounded to
// double, and solving from them multiplies that rounding by the condition
// number of the (equilibrated) system, which is the square of that of the
// window's rows: a window whose columns are nearly dependent keeps only a
// few digits. Such a window is computed again from its own rows by
// orthogonal transformations, which multiply the rounding by the condition
// number of the rows alone; when that cannot be done, or would not be
// accurate enough either, the window is NA as ill-conditioned.

#include <cmath>

namespace glide {

// Relative accuracy a returned value must have: about 8 correct digits.
constexpr double k_wanted_accuracy = 1e-8;

// Units of rounding each way of solving a window carries before the
// condition number multiplies them (the entries of the system, and the
// few steps of the elimination).
constexpr double k_rounding_units = 4.0 * 2.220446049250313e-16;

// What the window's values should be computed from.
enum class Accuracy {
  enough,          // its cross-products, as every window
  from_rows,       // its rows, by orthogonal transformations
  ill_conditioned  // nothing: the window is NA
};

// rcond: the reciprocal condition number (1-norm) of the window's
// equilibrated cross-product system; rows_at_hand: whether the window's rows
// can be read (not for covariance input) and their factors afforded.
inline Accuracy window_accuracy(double rcond, bool rows_at_hand) {
  if (k_rounding_units <= k_wanted_accuracy * rcond) return Accuracy::enough;
  // the rows' condition number is about the square root of the system's
  if (rows_at_hand &&
      k_rounding_units <= k_wanted_accuracy * std::sqrt(rcond)) {
    return Accuracy::from_rows;
  }
  return Accuracy::ill_conditioned;
}

}  // namespace glide

#endif  // TIDEWISE_WINDOW_FIT_WINDOW_ACCURACY_H
