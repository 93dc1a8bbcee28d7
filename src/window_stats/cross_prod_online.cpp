#include "window_stats/window_stats.h"

#include "run/stop.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace glide {

namespace {

// Unit roundoff of the extended format the running sums are kept in.
const double k_unit_roundoff =
    static_cast<double>(std::numeric_limits<long double>::epsilon()) / 2.0;

// The running sums are formed afresh from the window's rows once the bound on
// the rounding error they carry exceeds this share of the window's own
// statistics. Ordinary data stay below it for tens of thousands of rows; a
// value far larger than the rest, or an infinite one, crosses it as soon as
// it has left the window.
const double k_refresh_tolerance = std::ldexp(1.0, -43);

// A column whose spread is this small against its level is constant up to
// rounding, and is judged so downstream well above this share; its co-moment
// need not be more accurate than that.
const double k_level_share = std::ldexp(1.0, -50);

// Roundings that are as often up as down are summed in squares; the bound
// takes this many times their root.
constexpr double k_random_share = 4.0;

// Rows between two full tests of a column's bounds: in as many rows without
// a large term the window shrinks by at most a quarter.
constexpr int k_check_every = 8;

// Equal weights add up exactly in the extended format as long as a window
// holds fewer rows than its 11 bits beyond double precision can count.
constexpr int k_exact_weight_rows = 2048;

}  // namespace

// A bound on the rounding error a running sum carries, in two parts. The
// roundings of the terms added and removed add up as they are, so that one
// huge term leaves one huge error. The roundings against the running sum
// itself come from every row alike and are as often up as down: they add up
// in squares.
struct OnlineErrorBound {
  double terms = 0.0;
  double squares = 0.0;

  double value() const { return terms + k_random_share * std::sqrt(squares); }
  void decay(double lambda) {
    // Equal weights are the common case; a multiplication by one would only
    // lengthen the chain of dependent operations each step waits for.
    if (lambda == 1.0) return;
    terms *= lambda;
    squares *= lambda * lambda;
  }
  void add_term_rounding(double error) { terms += error; }
  void add_running_rounding(double error) { squares += error * error; }
  void restart(double error) {
    terms = error;
    squares = 0.0;
  }
};

namespace {

double magnitude(long double value) {
  return std::fabs(static_cast<double>(value));
}

// A value whose square, or whose products with ordinary values summed over a
// window, cannot be held in double precision, infinite ones included. While
// one is in the window its statistics are not finite in double, as the
// window's own are not, and the bounds cannot be formed either; once it has
// left, they are no longer finite and ask for a refresh.
const double k_outsized = std::ldexp(1.0, 500);
bool is_outsized(double value) { return !(std::fabs(value) < k_outsized); }

// An error bound above its limit, or one that is no longer a number because
// an infinite value has passed through the sums. A bound of zero means the
// sums are exact, whatever they hold.
bool exceeds(double error, double limit) {
  return error != 0.0 && !(error <= limit);
}

// The error a mean S / W inherits from its sums, plus its own division.
double mean_error(const OnlineErrorBound& error_sum, long double sum_weights,
                  double error_weights, long double mean) {
  return (error_sum.value() + magnitude(mean) * error_weights) /
             magnitude(sum_weights) +
         k_unit_roundoff * magnitude(mean);
}

// One step of a running sum: decay, then add and remove one term each, each
// operation rounding against what it combines.
void grow_sum_error(OnlineErrorBound& error, double lambda, long double sum_before,
                    double added, double removed) {
  error.decay(lambda);
  error.add_running_rounding(3.0 * k_unit_roundoff * lambda *
                             magnitude(sum_before));
  error.add_term_rounding(3.0 * k_unit_roundoff * (added + removed));
}

// A sum of n terms of total size `size` formed in one go: each term rounds
// once (more for the products of the co-moment, which the caller counts in
// `size`), each addition against the partial sum.
void fresh_sum_error(OnlineErrorBound& error, double size, int n_terms) {
  const double u = k_unit_roundoff;
  error.restart(2.0 * u * size);
  error.add_running_rounding(u * std::sqrt(static_cast<double>(n_terms)) *
                             size);
}

// The size against which the rounding error of a column's statistics is
// judged: its centred sum of squares, but no less than a small share of its
// sum of squares about zero, below which it counts as constant anyway.
double column_scale(double co_moment, double mean, double sum_weights) {
  return std::max(co_moment,
                  k_level_share * (co_moment + sum_weights * mean * mean));
}

}  // namespace

// Decayed running sums of one column over the current window. The pass keeps
// them in locals whose address never escapes, so that they can stay in
// registers.
struct GlideCrossProdOnlineMatXX::Sums {
  long double weights = 0.0L;
  long double a = 0.0L;
  long double mean_a = 0.0L;
  long double co_moment = 0.0L;
};

// Bounds on the rounding error the sums of a column carry since they were
// last formed from the rows.
struct GlideCrossProdOnlineMatXX::Bounds {
  OnlineErrorBound weights;
  OnlineErrorBound sum;
  OnlineErrorBound co_moment;
  // The centred terms summed with their signs. An error of the mean reaches
  // the co-moment through them; while the error stays put, what it adds up
  // to is the error times this sum, which stays of the size of the window's
  // own spread however long the pass, since the entering and leaving rows
  // cancel.
  double centred = 0.0;
};

// The sums of a column as a refresh forms them, with their bounds.
struct GlideCrossProdOnlineMatXX::Fresh {
  Sums sums;
  Bounds bounds;
};

// Where the pass of a column stopped: the sums, their bounds, and the
// counts and test schedule that go with them.
struct GlideCrossProdOnlineMatXX::ColumnCarry {
  int count = 0;
  int nonzero = 0;
  int outsized = 0;
  long double prev_mean = 0.0L;
  Sums sums;
  Bounds bounds;
  int rows_unchecked = k_check_every;
  double large_term = 0.0;
};

// Where the pass of a pair of two columns stopped.
struct GlideCrossProdOnlineMatXX::PairCarry {
  int count = 0;
  int nonzero_a = 0;
  int nonzero_b = 0;
  long double mean_a = 0.0L;
  long double mean_b = 0.0L;
  long double prev_mean_b = 0.0L;
  long double co_moment = 0.0L;
};

GlideCrossProdOnlineMatXX::GlideCrossProdOnlineMatXX(const DataColumns& data,
                                                     const WindowOptions& opt,
                                                     const arma::uvec& any_na,
                                                     WindowStats& stats)
    : GlideCrossProdMatXX(data, opt, any_na, stats),
      run_last(std::min(n_rows, stats.capacity())),
      column_carry(layout.n_cols()),
      pair_carry(layout.n_pairs()),
      refreshed(static_cast<std::size_t>(stats.capacity()) * layout.n_cols(), 0),
      means(intercept
                ? static_cast<std::size_t>(stats.capacity()) * layout.n_cols()
                : 0) {
  if (n_rows == 0) return;
  // Every row already in the window ages by one position per step, which for
  // exponential weights is one multiplication by the decay factor.
  w_new = weights[n - 1];
  decay = n >= 2 ? weights[n - 2] / weights[n - 1] : weights[0];
  if (n >= 2 && weights[n - 2] == weights[n - 1]) decay = 1.0;
  lambda = decay;
  // A row leaves after width decays (only when n_rows > width, which implies
  // n >= width). It is removed with the weight the running sums have given
  // it, built by the same decays in extended precision rather than read off
  // the weight vector, so that what is removed is what was added: otherwise
  // the sums of a column that has become constant would keep residues of the
  // size of double rounding of its earlier values.
  if (n >= width) {
    w_leave = w_new;
    for (int k = 0; k < width; ++k) w_leave *= lambda;
  }
}

GlideCrossProdOnlineMatXX::~GlideCrossProdOnlineMatXX() = default;

void GlideCrossProdOnlineMatXX::set_run(int first, int last) {
  run_first = first;
  run_last = last;
}

void GlideCrossProdOnlineMatXX::set_stage(OnlineStage next) { stage = next; }

void GlideCrossProdOnlineMatXX::operator()(std::size_t begin,
                                           std::size_t end) {
  // Without rows there may be no weights either, and nothing to compute.
  if (n_rows == 0) return;
  for (std::size_t a = begin; a < end; ++a) {
    const int diagonal = layout.column_begin[a + 1] - 1;
    if (stop_requested()) return;
    if (stage == OnlineStage::diagonals) {
      column_pass(diagonal);
    } else {
      for (int v = layout.column_begin[a]; v < diagonal; ++v) {
        if (stop_requested()) return;
        cross_pass(v);
      }
    }
  }
}

// The reported value of pair v in window j.
inline void GlideCrossProdOnlineMatXX::report(int v, int j, int a, int b, int count,
                                       long double co_moment) {
  double reported;
  if (mark_na && std::isnan(data(j, a))) {
    reported = data(j, a);
  } else if (mark_na && std::isnan(data(j, b))) {
    reported = data(j, b);
  } else if (count < min_obs) {
    reported = NA_REAL;
  } else {
    reported = static_cast<double>(co_moment);
  }
  pair_cross(v, slot(j)) = reported;
}

// A column with itself: the running sums of the weights, the values and the
// co-moment, with bounds on the rounding error they carry. Where the bounds
// are no longer small against the window's statistics the sums are formed
// afresh, and the row is marked so that every pair with the column does the
// same. The means are kept for those pairs.
void GlideCrossProdOnlineMatXX::column_pass(int v) {
  const int a = layout.first[v];
  // Each update rounds a few times against the magnitudes it combines; the
  // leaving weight carries the rounding of its width decays as well.
  const double u = k_unit_roundoff;
  const double lam = std::fabs(decay);
  const double weight_roundings = decay != 1.0 ? width : 0.0;
  // row factors add one rounding to each weight, entering and leaving
  const double leave_roundings =
      3.0 + weight_roundings + (row_scale != nullptr ? 1.0 : 0.0);
  const double w_in = std::fabs(w_new);
  const double w_out = magnitude(w_leave);
  // Weights of zero leave every sum exactly zero (or the means undefined, as
  // in the per-window statistics): nothing can drift.
  const bool tracked = w_new != 0.0;
  const bool exact_weight_sums =
      decay == 1.0 && width < k_exact_weight_rows && row_scale == nullptr;

  // The pass carries on where it stopped, in locals.
  ColumnCarry& carry = column_carry[a];
  int count = carry.count;
  int nonzero = carry.nonzero;    // valid rows whose value is not zero
  int outsized = carry.outsized;  // valid rows with a value too large to square
  long double prev_mean = carry.prev_mean;
  Sums s = carry.sums;
  Bounds e = carry.bounds;
  // The full test of the bounds runs every few rows, and at once when a row
  // enters or leaves whose term is large against the window, the only way
  // the window can shrink fast enough to matter in between.
  int rows_unchecked = carry.rows_unchecked;
  double large_term = carry.large_term;
  for (int j = run_first; j < run_last; ++j) {
    const bool new_valid = is_valid(j, a, a);
    const int o = j - width;
    const bool old_valid = o >= 0 && is_valid(o, a, a);
    const double x_new = data(j, a);
    const double x_old = old_valid ? data(o, a) : 0.0;
    // the weights the row entering and the row leaving carry
    const long double w_enter = static_cast<long double>(w_new) * scale_of(j);
    const long double w_exit = old_valid ? w_leave * scale_of(o) : 0.0L;
    if (new_valid) {
      ++count;
      nonzero += x_new != 0.0;
      outsized += is_outsized(x_new);
    }
    if (old_valid) {
      --count;
      nonzero -= x_old != 0.0;
      outsized -= is_outsized(x_old);
    }

    if (width >= 2) {
      const double in = new_valid ? w_in * scale_of(j) : 0.0;
      const double out = old_valid ? w_out * scale_of(o) : 0.0;
      if (tracked) {
        if (!exact_weight_sums) grow_sum_error(e.weights, lam, s.weights, in, out);
        grow_sum_error(e.sum, lam, s.a, new_valid ? in * std::fabs(x_new) : 0.0,
                       out * std::fabs(x_old));
        // The leaving weight is off by the rounding of its decays, in the
        // sums of the weights and of the values alike: the mean moves by
        // that error times the row's distance from it, not its level.
        if (old_valid && weight_roundings > 0.0) {
          e.sum.add_term_rounding(
              weight_roundings * u * out *
              std::fabs(x_old - static_cast<double>(s.mean_a)));
        }
        e.co_moment.decay(lam);
        e.co_moment.add_running_rounding(3.0 * u * lam * magnitude(s.co_moment));
        if (lam != 1.0) e.centred *= lam;
      }

      // Decay, add the new row, remove the leaving one.
      // Equal weights do not decay: a multiplication by one is exact, and
      // would only lengthen the chain of dependent operations each row
      // waits for.
      if (decay != 1.0) {
        s.weights = lambda * s.weights;
        s.a = lambda * s.a;
      }
      if (new_valid) {
        s.weights += w_enter;
        s.a += w_enter * x_new;
      }
      if (old_valid) {
        s.weights -= w_exit;
        s.a -= w_exit * x_old;
      }
      // Once every nonzero value has left the window, its sum is exactly
      // zero, as a fresh computation would give; keeping the rounding residue
      // of the removals instead would make an all-zero regressor look like a
      // tiny but genuine one.
      if (nonzero == 0) {
        s.a = 0.0L;
        e.sum.restart(0.0);
      }
      if (intercept && count > 0) {
        prev_mean = s.mean_a;
        s.mean_a = s.a / s.weights;
      }
      // Adding and removing one point with the mean moved once is exact when
      // the new mean meets the old one.
      if (decay != 1.0) s.co_moment = lambda * s.co_moment;
      double step_terms = 0.0;
      if (new_valid) {
        const long double d = x_new - prev_mean;
        s.co_moment += w_enter * (x_new - s.mean_a) * d;
        if (tracked) {
          const double d_d = static_cast<double>(d);
          step_terms += in * d_d * d_d;
          e.centred += in * d_d;
        }
      }
      if (old_valid) {
        const long double d = x_old - prev_mean;
        s.co_moment -= w_exit * (x_old - s.mean_a) * d;
        if (tracked) {
          const double d_d = static_cast<double>(d);
          step_terms += out * d_d * d_d;
          e.centred -= out * d_d;
        }
      }
      if (nonzero == 0) {
        s.co_moment = 0.0L;
        e.co_moment.restart(0.0);
      }

      e.co_moment.add_term_rounding((2.0 + leave_roundings) * u * step_terms);
      bool refresh_needed = false;
      if (tracked && outsized == 0 &&
          (--rows_unchecked <= 0 || !(step_terms <= large_term))) {
        const double scale = column_scale(magnitude(s.co_moment),
                                          magnitude(s.mean_a),
                                          magnitude(s.weights));
        refresh_needed = drifted(s, e, count, scale);
        rows_unchecked = k_check_every;
        large_term = scale / (4.0 * k_check_every);
      }
      refreshed[column_row(j, a)] = refresh_needed;
      if (refresh_needed) {
        const Fresh fresh =
            refresh_column(j, a, nonzero == 0, count > 0, s.mean_a);
        s = fresh.sums;
        e = fresh.bounds;
        prev_mean = s.mean_a;
      }
    } else if (new_valid) {
      s.weights = w_enter;
      s.a = w_enter * x_new;
      if (intercept && count > 0) s.mean_a = s.a / s.weights;
      s.co_moment = w_enter * (x_new - s.mean_a) * (x_new - s.mean_a);
    } else {
      s.weights = s.a = s.co_moment = 0.0L;
    }

    if (intercept) means[column_row(j, a)] = s.mean_a;
    if (writes_counts(a, a)) {
      n_obs[slot(j)] = count;
      sum_w[slot(j)] = static_cast<double>(s.weights);
    }
    mean_xy(slot(j), a) = static_cast<double>(s.mean_a);
    report(v, j, a, a, count, s.co_moment);
  }
  carry = {count, nonzero, outsized, prev_mean, s, e, rows_unchecked,
           large_term};
}

// Two columns: the running co-moment alone, centred on the means their own
// passes keep, formed afresh wherever either column's sums were. Its
// rounding errors are those of the two columns' sums combined: rounding
// against |C_ab| <= sqrt(C_aa C_bb), terms |w d_a d_b| <= (w d_a^2 +
// w d_b^2) / 2, and each mean's error times the other column's centred terms.
void GlideCrossProdOnlineMatXX::cross_pass(int v) {
  const int a = layout.first[v];
  const int b = layout.second[v];
  PairCarry& carry = pair_carry[v];
  int count = carry.count;
  int nonzero_a = carry.nonzero_a;
  int nonzero_b = carry.nonzero_b;
  long double mean_a = carry.mean_a;
  long double mean_b = carry.mean_b;
  long double prev_mean_b = carry.prev_mean_b;
  long double co_moment = carry.co_moment;
  for (int j = run_first; j < run_last; ++j) {
    const bool new_valid = is_valid(j, a, b);
    const int o = j - width;
    const bool old_valid = o >= 0 && is_valid(o, a, b);
    if (new_valid) {
      ++count;
      nonzero_a += data(j, a) != 0.0;
      nonzero_b += data(j, b) != 0.0;
    }
    if (old_valid) {
      --count;
      nonzero_a -= data(o, a) != 0.0;
      nonzero_b -= data(o, b) != 0.0;
    }
    if (intercept && count > 0) {
      prev_mean_b = mean_b;
      mean_a = means[column_row(j, a)];
      mean_b = means[column_row(j, b)];
    }

    const long double w_enter = static_cast<long double>(w_new) * scale_of(j);
    if (width >= 2) {
      // Adding and removing one point with the means moved once is exact when
      // the new mean of a meets the old mean of b.
      // (no decay for equal weights, as in column_pass())
      if (decay != 1.0) co_moment = lambda * co_moment;
      if (new_valid) {
        co_moment += w_enter * (data(j, a) - mean_a) * (data(j, b) - prev_mean_b);
      }
      if (old_valid) {
        const long double w_exit = w_leave * scale_of(o);
        co_moment -= w_exit * (data(o, a) - mean_a) * (data(o, b) - prev_mean_b);
      }
      if (nonzero_a == 0 || nonzero_b == 0) co_moment = 0.0L;
      if (refreshed[column_row(j, a)] || refreshed[column_row(j, b)]) {
        co_moment = fresh_co_moment(j, a, b, mean_a, mean_b);
        prev_mean_b = mean_b;
      }
    } else if (new_valid) {
      co_moment = w_enter * (data(j, a) - mean_a) * (data(j, b) - mean_b);
    } else {
      co_moment = 0.0L;
    }
    report(v, j, a, b, count, co_moment);
  }
  carry = {count, nonzero_a, nonzero_b, mean_a, mean_b, prev_mean_b,
           co_moment};
}

// Whether the sums of a column with itself may have drifted from the
// window's own statistics by more than the tolerance, judged against the
// window's own size: the co-moment, the weights, and the mean, whose error
// reaches the co-moment of this column and of its pairs with every other
// column through the centred terms. Those of another column b stay within
// about sqrt(C_bb), so a mean error below tol sqrt(C_aa) keeps the pair's
// error below tol sqrt(C_aa C_bb); it also keeps the mean itself accurate
// against its spread and level, as the decisions on constant columns need.
inline bool GlideCrossProdOnlineMatXX::drifted(const Sums& s, const Bounds& e,
                                               int count, double scale) const {
  // With no outsized value in the window its statistics are finite; sums
  // that are not still hold what an outsized value left behind.
  if (!std::isfinite(scale)) return true;
  const double limit = k_refresh_tolerance;
  const double size_weights = magnitude(s.weights);
  const double error_weights = e.weights.value();
  if (exceeds(error_weights, limit * size_weights)) return true;
  if (!intercept || count == 0 || size_weights == 0.0) {
    return exceeds(e.co_moment.value(), limit * scale);
  }
  const double error_mean = mean_error(e.sum, s.weights, error_weights, s.mean_a);
  const double inherited = 2.0 * error_mean * std::fabs(e.centred);
  const double half = 0.5 * limit;
  return exceeds(e.co_moment.value() + inherited, half * scale) ||
         exceeds(error_mean * error_mean, half * half * scale);
}

// The sums of column a in window j formed afresh from its rows, as the
// per-window statistics form them, with the weights the running sums give
// them; the error bounds restart from the rounding of this one computation.
GlideCrossProdOnlineMatXX::Fresh GlideCrossProdOnlineMatXX::refresh_column(
    int j, int a, bool all_zero, bool any_valid, long double mean) const {
  Fresh fresh;
  Sums& s = fresh.sums;
  Bounds& e = fresh.bounds;
  const int n_back = std::min(width, j + 1);
  long double sum_weights = 0.0L;
  long double sum = 0.0L;
  double size_weights = 0.0;
  double size = 0.0;
  long double w = w_new;
  for (int k = 0; k < n_back; ++k, w *= lambda) {
    const int l = j - k;
    if (!is_valid(l, a, a)) continue;
    const long double w_l = w * scale_of(l);
    sum_weights += w_l;
    sum += w_l * data(l, a);
    size_weights += magnitude(w_l);
    size += magnitude(w_l * data(l, a));
  }
  s.weights = sum_weights;
  s.a = all_zero ? 0.0L : sum;
  const bool exact_weight_sums =
      lambda == 1.0L && width < k_exact_weight_rows && row_scale == nullptr;
  fresh_sum_error(e.weights, exact_weight_sums ? 0.0 : size_weights, n_back);
  fresh_sum_error(e.sum, all_zero ? 0.0 : size, n_back);
  // A window without valid rows keeps the mean of the last one that had
  // some, as the running sums do.
  s.mean_a = intercept && any_valid ? s.a / s.weights : mean;

  double size_co_moment = 0.0;
  double size_centred = 0.0;
  const long double co_moment =
      fresh_co_moment(j, a, a, s.mean_a, s.mean_a, &size_co_moment, &size_centred);
  s.co_moment = all_zero ? 0.0L : co_moment;
  // A fresh result that is not finite is what the per-window statistics give
  // too; it must not ask for another refresh at every row. Weights built by
  // up to n_back decays are each off by as many roundings; the mean moves by
  // that times the rows' distances from it.
  const bool exact = all_zero || !std::isfinite(size_co_moment);
  const double weight_roundings = lambda != 1.0L ? n_back : 0.0;
  fresh_sum_error(e.co_moment,
                  exact ? 0.0 : (2.0 + weight_roundings) * size_co_moment,
                  n_back);
  if (!all_zero) {
    e.sum.add_term_rounding(weight_roundings * k_unit_roundoff * size_centred);
  }
  return fresh;
}

// The co-moment of columns a and b in window j about the given means, formed
// from the window's rows; optionally the total size of its terms and of the
// centred values of a.
long double GlideCrossProdOnlineMatXX::fresh_co_moment(
    int j, int a, int b, long double mean_a, long double mean_b,
    double* size_terms, double* size_centred) const {
  const int n_back = std::min(width, j + 1);
  long double co_moment = 0.0L;
  long double w = w_new;
  for (int k = 0; k < n_back; ++k, w *= lambda) {
    const int l = j - k;
    if (!is_valid(l, a, b)) continue;
    const long double centred_a = w * scale_of(l) * (data(l, a) - mean_a);
    const long double term = centred_a * (data(l, b) - mean_b);
    co_moment += term;
    if (size_terms != nullptr) *size_terms += magnitude(term);
    if (size_centred != nullptr) *size_centred += magnitude(centred_a);
  }
  return co_moment;
}

}  // namespace glide
