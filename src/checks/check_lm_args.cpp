#include "checks/checks.h"

#include "run/run.h"

#include <Rcpp.h>

#include <cmath>
#include <string>

namespace {

const char* const k_online_warning =
    "'online' is only supported for equal or exponential decay 'weights'";

// 2^-26: how far two successive ratios of neighbouring weights may drift and
// still count as one decay factor.
// Built with ldexp: the decimal literal read as a long double would land a
// little below 2^-26.
const long double k_ratio_tolerance = std::ldexp(1.0L, -26);

bool all_equal_to_first(const arma::vec& weights) {
  const arma::uword n = weights.n_elem;
  arma::uword n_equal = 0;
  for (arma::uword k = 0; k < n; ++k) {
    if (weights[k] == weights[0]) ++n_equal;
  }
  return n_equal == n || n <= 1;
}

// Walks from the newest weight towards the oldest; the ratio of each earlier
// weight to the later one must stay (nearly) constant.
bool decays_exponentially(const arma::vec& weights, int n_rows, int width) {
  const int n = static_cast<int>(weights.n_elem);
  double previous_ratio = 0.0;
  for (int k = 0; k <= n - 2; ++k) {
    const double earlier = weights[n - 2 - k];
    const double later = weights[n - 1 - k];
    const double ratio = earlier / later;
    if (k > 0 &&
        std::fabs(static_cast<long double>(ratio) - previous_ratio) >
            k_ratio_tolerance) {
      return false;
    }
    // Weights that grow towards the past would have to be scaled up as rows
    // age, which the running sums cannot do once rows start to leave.
    if (earlier > later && n_rows > width) return false;
    if (std::isnan(ratio) || std::isinf(ratio)) return false;
    previous_ratio = ratio;
  }
  return true;
}

}  // namespace

void raise_warning(const char* message) {
  Rcpp::Function warning_fun("warning", R_BaseEnv);
  warning_fun(message, Rcpp::Named("call.") = false);
}

bool weights_allow_online(const arma::vec& weights, int n_rows, int width) {
  if (weights.n_elem == 0) return true;
  if (all_equal_to_first(weights)) return true;
  return decays_exponentially(weights, n_rows, width);
}

bool check_lm_args(int n_rows, int y_length, int width,
                   const arma::vec& weights, bool online, int min_obs,
                   bool warn) {
  if (n_rows != y_length) {
    Rcpp::stop("number of rows in '%s' must equal the number of rows in '%s'",
               "x", "y");
  }
  if (width < 1) {
    Rcpp::stop("value of '%s' must be greater than or equal to one", "width");
  }
  const int n_weights = static_cast<int>(weights.n_elem);
  const int needed = n_rows < width ? n_rows : width;
  if (n_weights < needed) {
    Rcpp::stop(
        "length of 'weights' must be greater than or equal to the number of "
        "rows in %s or 'width'",
        "'x' (and 'y')");
  }
  const bool online_ok = weights_allow_online(weights, n_rows, width);
  if (!online_ok && online && warn) raise_warning(k_online_warning);
  if (min_obs < 1) {
    Rcpp::stop("value of '%s' must be greater than or equal to one",
               "min_obs");
  }
  return online_ok;
}

bool checked_call(int n_rows, int y_rows, int q, const glide::WindowOptions& opt) {
  if (q == 0) return false;
  const bool online_ok = check_lm_args(n_rows, y_rows, opt.width, opt.weights,
                                       opt.online, opt.min_obs);
  if (!opt.complete_obs) raise_warning("'complete_obs = FALSE' is not supported");
  // after the checks above, whose errors and warnings come first
  check_weight_values(opt.weights);
  return online_ok;
}

namespace {

// A double as R's format() writes it: NA, NaN, Inf and numbers to the digits
// R would print.
std::string r_format(double value) {
  std::string text;
  glide::unwinding_r_jumps([&] {
    const Rcpp::Function format("format", R_BaseEnv);
    text = Rcpp::as<std::string>(format(Rcpp::NumericVector::create(value)));
    return R_NilValue;
  });
  return text;
}

}  // namespace

void check_weight_values(const arma::vec& weights) {
  for (arma::uword k = 0; k < weights.n_elem; ++k) {
    if (!std::isfinite(weights[k])) {
      Rcpp::stop("'weights' must not contain NA, NaN or infinite values, but "
                 "element %d is %s",
                 static_cast<int>(k) + 1, r_format(weights[k]));
    }
  }
  for (arma::uword k = 0; k < weights.n_elem; ++k) {
    if (weights[k] < 0.0) {
      Rcpp::stop("'weights' must not be negative (as in lm()), but element "
                 "%d is %s",
                 static_cast<int>(k) + 1, r_format(weights[k]));
    }
  }
}
