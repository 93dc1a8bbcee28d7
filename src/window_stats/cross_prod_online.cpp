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

// Pairs of two columns whose passes go down the rows together. Each pass is
// one chain of dependent extended-precision additions, which the processor
// can only run one after another; the chains of independent pairs fill each
// other's waits. More would not stay in the eight registers of the extended
// unit.
constexpr int k_pairs_side_by_side = 4;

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
  std::vector<int> rest;
  for (int a = 0; a < layout.n_cols(); ++a) {
    std::vector<int> of_a;
    for (int v = layout.column_begin[a]; v < layout.column_begin[a + 1]; ++v) {
      if (layout.first[v] != layout.second[v]) of_a.push_back(v);
    }
    const std::size_t whole = of_a.size() / k_pairs_side_by_side *
                              k_pairs_side_by_side;
    cross_pairs.insert(cross_pairs.end(), of_a.begin(), of_a.begin() + whole);
    rest.insert(rest.end(), of_a.begin() + whole, of_a.end());
  }
  cross_pairs.insert(cross_pairs.end(), rest.begin(), rest.end());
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

std::size_t GlideCrossProdOnlineMatXX::task_count() const {
  if (stage == OnlineStage::diagonals) {
    return static_cast<std::size_t>(layout.n_cols());
  }
  return (cross_pairs.size() + k_pairs_side_by_side - 1) /
         k_pairs_side_by_side;
}

void GlideCrossProdOnlineMatXX::operator()(std::size_t begin,
                                           std::size_t end) {
  // Without rows there may be no weights either, and nothing to compute.
  if (n_rows == 0) return;
  for (std::size_t task = begin; task < end; ++task) {
    if (stop_requested()) return;
    if (stage == OnlineStage::diagonals) {
      column_pass(layout.column_begin[task + 1] - 1);
      continue;
    }
    const std::size_t first = task * k_pairs_side_by_side;
    const int* pairs = cross_pairs.data() + first;
    switch (std::min<std::size_t>(k_pairs_side_by_side,
                                  cross_pairs.size() - first)) {
      case 4: cross_passes<4>(pairs); break;
      case 3: cross_passes<3>(pairs); break;
      case 2: cross_passes<2>(pairs); break;
      default: cross_passes<1>(pairs); break;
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
//
// A pair's pass as it goes down the rows beside others: where it reads its
// columns, their means and refresh marks (by slot), and its state.
struct GlideCrossProdOnlineMatXX::CrossLane {
  int v = 0;
  int a = 0;
  int b = 0;
  const double* x_a = nullptr;
  const double* x_b = nullptr;
  const long double* means_a = nullptr;
  const long double* means_b = nullptr;
  const unsigned char* refreshed_a = nullptr;
  const unsigned char* refreshed_b = nullptr;
  PairCarry state;
};

// One row of a pair's pass, whatever the weights, rows and options.
inline void GlideCrossProdOnlineMatXX::cross_step(CrossLane& lane, int j) {
  const int a = lane.a;
  const int b = lane.b;
  PairCarry& st = lane.state;
  const bool new_valid = is_valid(j, a, b);
  const int o = j - width;
  const bool old_valid = o >= 0 && is_valid(o, a, b);
  if (new_valid) {
    ++st.count;
    st.nonzero_a += data(j, a) != 0.0;
    st.nonzero_b += data(j, b) != 0.0;
  }
  if (old_valid) {
    --st.count;
    st.nonzero_a -= data(o, a) != 0.0;
    st.nonzero_b -= data(o, b) != 0.0;
  }
  if (intercept && st.count > 0) {
    st.prev_mean_b = st.mean_b;
    st.mean_a = means[column_row(j, a)];
    st.mean_b = means[column_row(j, b)];
  }

  const long double w_enter = static_cast<long double>(w_new) * scale_of(j);
  if (width >= 2) {
    // Adding and removing one point with the means moved once is exact when
    // the new mean of a meets the old mean of b.
    // (no decay for equal weights, as in column_pass())
    if (decay != 1.0) st.co_moment = lambda * st.co_moment;
    if (new_valid) {
      st.co_moment += w_enter * (data(j, a) - st.mean_a) *
                      (data(j, b) - st.prev_mean_b);
    }
    if (old_valid) {
      const long double w_exit = w_leave * scale_of(o);
      st.co_moment -= w_exit * (data(o, a) - st.mean_a) *
                      (data(o, b) - st.prev_mean_b);
    }
    if (st.nonzero_a == 0 || st.nonzero_b == 0) st.co_moment = 0.0L;
    if (refreshed[column_row(j, a)] || refreshed[column_row(j, b)]) {
      st.co_moment = fresh_co_moment(j, a, b, st.mean_a, st.mean_b);
      st.prev_mean_b = st.mean_b;
    }
  } else if (new_valid) {
    st.co_moment =
        w_enter * (data(j, a) - st.mean_a) * (data(j, b) - st.mean_b);
  } else {
    st.co_moment = 0.0L;
  }
  report(lane.v, j, a, b, st.count, st.co_moment);
}

// The K pairs go down the rows together, each with its own state and the
// same operations in the same order as a pass of its own, so that its
// statistics do not depend on the pairs beside it.
//
// The usual case (intercept, no row factors, the window never empty) takes
// a shorter way with the same arithmetic: every row then moves the means,
// so a pair's means are those its columns' passes kept for this row and the
// one before, read where they lie rather than carried, and only the
// co-moments stay in the extended unit's registers.
template <int K>
void GlideCrossProdOnlineMatXX::cross_passes(const int* pairs) {
  CrossLane lane[K];
  const std::size_t capacity = static_cast<std::size_t>(stats.capacity());
  for (int t = 0; t < K; ++t) {
    CrossLane& l = lane[t];
    l.v = pairs[t];
    l.a = layout.first[l.v];
    l.b = layout.second[l.v];
    l.x_a = data.column(l.a);
    l.x_b = data.column(l.b);
    // slot 0 is window stats.first_window
    if (intercept) {
      l.means_a = means.data() + l.a * capacity;
      l.means_b = means.data() + l.b * capacity;
    }
    l.refreshed_a = refreshed.data() + l.a * capacity;
    l.refreshed_b = refreshed.data() + l.b * capacity;
    l.state = pair_carry[l.v];
  }

  int j = run_first;
  if (j < run_last) {
    for (int t = 0; t < K; ++t) cross_step(lane[t], j);
    ++j;
  }
  bool quick = intercept && width >= 2 && row_scale == nullptr;
  for (int t = 0; t < K; ++t) quick = quick && lane[t].state.count > 0;
  // pairs of one column with others share that column's centred terms
  bool shared = K > 1;
  for (int t = 1; t < K; ++t) shared = shared && lane[t].a == lane[0].a;
  if (quick && j < run_last) {
    if (decay != 1.0) {
      j = shared ? quick_rows<K, true, true>(lane, j)
                 : quick_rows<K, true, false>(lane, j);
    } else {
      j = shared ? quick_rows<K, false, true>(lane, j)
                 : quick_rows<K, false, false>(lane, j);
    }
  }
  for (; j < run_last; ++j) {
    for (int t = 0; t < K; ++t) cross_step(lane[t], j);
  }
  for (int t = 0; t < K; ++t) pair_carry[lane[t].v] = lane[t].state;
}

// The rows from j on while every window of the K pairs holds a row, with
// the means read where their columns' passes left them (the caller has
// checked the row before j); returns the first row left to cross_step(),
// with the lanes' state as it would have them.
template <int K, bool Decays, bool SharedFirst>
int GlideCrossProdOnlineMatXX::quick_rows(CrossLane* lane, int j) {
  const int w = width;
  const int least = min_obs;
  const bool marks = mark_na;
  const long double lam = lambda;
  const double w_in = w_new;
  const long double w_out = w_leave;
  const arma::uword* missing = any_na.memptr();
  double* out = pair_cross.memptr();
  const std::size_t stride = pair_cross.n_rows;
  const int first = j;
  long double co[K];
  for (int t = 0; t < K; ++t) co[t] = lane[t].state.co_moment;
  while (j < run_last) {
    // The usual rows, straight-line, with the co-moments in the extended
    // unit's registers (nothing in this loop calls a function, which would
    // take them out): a row in and a row out, no refresh, no column left
    // all zero. Such rows leave the counts as they are.
    long double c[K];
    for (int t = 0; t < K; ++t) c[t] = co[t];
    for (; j < run_last; ++j) {
      const int o = j - w;
      if (o < 0 || missing[j] != 0 || missing[o] != 0) break;
      const int s = slot(j);
      int step_a[K];
      int step_b[K];
      bool plain = true;
      for (int t = 0; t < K; ++t) {
        const CrossLane& l = lane[t];
        step_a[t] = SharedFirst && t > 0
                        ? step_a[0]
                        : (l.x_a[j] != 0.0) - (l.x_a[o] != 0.0);
        step_b[t] = (l.x_b[j] != 0.0) - (l.x_b[o] != 0.0);
        plain = plain && l.state.nonzero_a + step_a[t] != 0 &&
                l.state.nonzero_b + step_b[t] != 0 &&
                (l.refreshed_a[s] | l.refreshed_b[s]) == 0;
      }
      if (!plain) break;
      bool reported = true;
      for (int t = 0; t < K; ++t) {
        CrossLane& l = lane[t];
        l.state.nonzero_a += step_a[t];
        l.state.nonzero_b += step_b[t];
        reported = reported && l.state.count >= least;
      }
      double* values = out + s * stride;
      if (SharedFirst) {
        // the first factors of every lane's two terms, formed once: the
        // same values each lane would form, in the same order
        const long double mean_a = lane[0].means_a[s];
        const long double in_a = w_in * (lane[0].x_a[j] - mean_a);
        const long double out_a = w_out * (lane[0].x_a[o] - mean_a);
#pragma GCC unroll 4
        for (int t = 0; t < K; ++t) {
          const CrossLane& l = lane[t];
          const long double prev_mean_b = l.means_b[s - 1];
          if (Decays) c[t] = lam * c[t];
          c[t] += in_a * (l.x_b[j] - prev_mean_b);
          c[t] -= out_a * (l.x_b[o] - prev_mean_b);
          values[l.v] = static_cast<double>(c[t]);
        }
      } else {
#pragma GCC unroll 4
        for (int t = 0; t < K; ++t) {
          const CrossLane& l = lane[t];
          const long double mean_a = l.means_a[s];
          const long double prev_mean_b = l.means_b[s - 1];
          if (Decays) c[t] = lam * c[t];
          c[t] += w_in * (l.x_a[j] - mean_a) * (l.x_b[j] - prev_mean_b);
          c[t] -= w_out * (l.x_a[o] - mean_a) * (l.x_b[o] - prev_mean_b);
          values[l.v] = static_cast<double>(c[t]);
        }
      }
      if (!reported) {
        for (int t = 0; t < K; ++t) {
          if (lane[t].state.count < least) values[lane[t].v] = NA_REAL;
        }
      }
    }
    for (int t = 0; t < K; ++t) co[t] = c[t];
    if (j == run_last) break;

    const int o = j - w;
    const bool row_in = missing[j] == 0;
    const bool row_out = o >= 0 && missing[o] == 0;
    const int s = slot(j);
    // Any other row: the window must keep a row for every pair, or the
    // means stop moving and the general steps take over.
    const int step = static_cast<int>(row_in) - static_cast<int>(row_out);
    bool counted = true;
    for (int t = 0; t < K; ++t) {
      counted = counted && lane[t].state.count + step > 0;
    }
    if (!counted) break;
    for (int t = 0; t < K; ++t) {
      CrossLane& l = lane[t];
      PairCarry& st = l.state;
      st.count += step;
      const long double mean_a = l.means_a[s];
      const long double prev_mean_b = l.means_b[s - 1];
      if (Decays) co[t] = lam * co[t];
      if (row_in) {
        const double new_a = l.x_a[j];
        const double new_b = l.x_b[j];
        st.nonzero_a += new_a != 0.0;
        st.nonzero_b += new_b != 0.0;
        co[t] += w_in * (new_a - mean_a) * (new_b - prev_mean_b);
      }
      if (row_out) {
        const double old_a = l.x_a[o];
        const double old_b = l.x_b[o];
        st.nonzero_a -= old_a != 0.0;
        st.nonzero_b -= old_b != 0.0;
        co[t] -= w_out * (old_a - mean_a) * (old_b - prev_mean_b);
      }
      if (st.nonzero_a == 0 || st.nonzero_b == 0) co[t] = 0.0L;
      if (l.refreshed_a[s] != 0 || l.refreshed_b[s] != 0) {
        co[t] = fresh_co_moment(j, l.a, l.b, mean_a, l.means_b[s]);
      }
      if (marks && !row_in) {
        report(l.v, j, l.a, l.b, st.count, co[t]);
      } else {
        out[l.v + s * stride] =
            st.count < least ? NA_REAL : static_cast<double>(co[t]);
      }
    }
    ++j;
  }
  // The state a pass of its own would have after row j - 1.
  const int s = slot(j - 1);
  for (int t = 0; t < K; ++t) {
    CrossLane& l = lane[t];
    PairCarry& st = l.state;
    st.co_moment = co[t];
    if (j == first) continue;
    st.mean_a = l.means_a[s];
    st.mean_b = l.means_b[s];
    const bool fresh = l.refreshed_a[s] != 0 || l.refreshed_b[s] != 0;
    st.prev_mean_b = fresh ? l.means_b[s] : l.means_b[s - 1];
  }
  return j;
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
