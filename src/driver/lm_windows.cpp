#include "driver/lm_windows.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace glide {

namespace {

// Windows fitted side by side by LaneFactoredSystem.
constexpr int k_four = 4;

// The most regressors fitted four windows at a time: the four systems and
// their factors take 4 p^2 doubles each per slice, and with many columns the
// factorisation itself is long enough to keep the processor busy alone.
constexpr int k_most_lane_columns = 128;

}  // namespace

GlideLmWindows::Workspace::Workspace(int p, int n_coefficients)
    : system(p), S(static_cast<std::size_t>(p) * p), norm2(p), x_mean(p),
      s(p), b(p), Sb(p), spare_coefficients(n_coefficients),
      spare_errors(n_coefficients), C(p + 1, p + 1), x_mean_exact(p) {}

GlideLmWindows::FourWindows::FourWindows(int p)
    : system(p), S(static_cast<std::size_t>(k_four) * p * p),
      scale(static_cast<std::size_t>(k_four) * p), x_mean(scale.size()),
      norm2(scale.size()), s(scale.size()), b(scale.size()),
      Sb(scale.size()) {}

GlideLmWindows::GlideLmWindows(WindowStats& stats, int p,
                               bool intercept, bool scalar_regressor,
                               bool drop_dependent,
                               std::vector<LmTargets> targets, int n_rows,
                               int n_slices)
    : stats(stats), p(p), intercept(intercept),
      scalar_regressor(scalar_regressor), drop_dependent(drop_dependent),
      n_coefficients(p + (intercept ? 1 : 0)), targets(std::move(targets)),
      n_rows(n_rows) {
  workspaces.reserve(n_slices);
  for (int k = 0; k < n_slices; ++k) workspaces.emplace_back(p, n_coefficients);
}

void GlideLmWindows::set_lanes(bool wanted) {
  lanes = wanted && !scalar_regressor && p >= 1 && p <= k_most_lane_columns;
  for (Workspace& ws : workspaces) {
    ws.four = lanes ? std::make_unique<FourWindows>(p) : nullptr;
  }
}

void GlideLmWindows::set_run(int first, int last) {
  run_first = first;
  run_last = last;
}

void GlideLmWindows::operator()(std::size_t begin, std::size_t end) {
  try {
    const std::size_t n_windows = run_last - run_first;
    const std::size_t n_slices = workspaces.size();
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t first = n_windows * k / n_slices;
      const std::size_t last = n_windows * (k + 1) / n_slices;
      Workspace& ws = workspaces[k];
      for (std::size_t u = first; u < last;) {
        if (stop_requested()) return;
        const int i = run_first + static_cast<int>(u);
        const int n_group = lanes && last - u >= k_four ? k_four : 1;
        bool scaled[k_four];
        for (int l = 0; l < n_group; ++l) scaled[l] = rescaled_if_needed(i + l);
        if (n_group == 1 || !fit_four(i, ws)) {
          for (int l = 0; l < n_group; ++l) window(i + l, ws);
        }
        for (int l = 0; l < n_group; ++l) {
          for (int z = 0; scaled[l] && z < static_cast<int>(targets.size());
               ++z) {
            unscale(i + l, z, ws);
          }
        }
        u += n_group;
      }
    }
  } catch (const std::exception& e) {
    failure.record(e);
  } catch (...) {
    failure.record("c++ exception (unknown reason)");
  }
}

// Window i's sums formed again on powers of two of its own where they must
// be; true when its results will need their scale undone.
bool GlideLmWindows::rescaled_if_needed(int i) {
  // a window not summed again, of data as given, has nothing to undo
  bool scaled = rescale_data == nullptr || any_data_exponent;
  if (rescale_data != nullptr &&
      rescale_window_if_needed(*rescale_data, *rescale_opt, *rescale_any_na,
                               stats, i)) {
    scaled = true;
  }
  return scaled;
}

// The coefficients and standard errors of window i in the units of the
// data as given: the fit saw each column times a power of two (the call's,
// and the window's own where it was summed again), so the slope of column a
// carries 2^(e_y - e_a) and the intercept 2^e_y; undone exactly. R-squared
// has no units.
void GlideLmWindows::unscale(int i, int z, Workspace& ws) const {
  if (targets[z].coefficients == nullptr) return;
  const int w = stats.slot(i);
  const auto exponent = [&](int c) {
    const int given = data_exponents.empty() ? 0 : data_exponents[c];
    return given + stats.exponent(w, c);
  };
  const int e_y = exponent(p + z);
  bool any = e_y != 0;
  for (int a = 0; a < p && !any; ++a) any = exponent(a) != 0;
  if (!any) return;
  const FitRow out = row_of(i, z, ws);
  const int offset = intercept ? 1 : 0;
  if (intercept) {
    out.coefficient(0) = std::ldexp(out.coefficient(0), -e_y);
    out.error(0) = std::ldexp(out.error(0), -e_y);
  }
  for (int a = 0; a < p; ++a) {
    const int e = exponent(a) - e_y;
    out.coefficient(offset + a) = std::ldexp(out.coefficient(offset + a), e);
    out.error(offset + a) = std::ldexp(out.error(offset + a), e);
  }
}

// Row i of response z's results, or the workspace's spare cells when the
// caller keeps only R-squared.
FitRow GlideLmWindows::row_of(int i, int z, Workspace& ws) const {
  const LmTargets& t = targets[z];
  if (t.coefficients == nullptr) {
    return FitRow{ws.spare_coefficients.data(), ws.spare_errors.data(),
                  t.r_squared + i, 1};
  }
  return FitRow{t.coefficients + i, t.std_error + i, t.r_squared + i,
                static_cast<std::size_t>(n_rows)};
}

void GlideLmWindows::window(int i, Workspace& ws) {
  ws.ill_conditioned.clear();
  fit_window(i, ws);
  note_why_na(i, ws);
}

// A window without a coefficient for a response has no fit for it; one
// with some coefficients NA beside its R-squared was fitted with dependent
// columns dropped.
void GlideLmWindows::note_why_na(int i, Workspace& ws) {
  const int g = static_cast<int>(targets.size());
  for (int z = 0; z < g; ++z) {
    double* why_na = targets[z].why_na;
    double* dropped = targets[z].dropped;
    if (why_na == nullptr && dropped == nullptr) continue;
    const FitRow out = row_of(i, z, ws);
    bool fitted = false;
    bool any_missing = false;
    for (int k = 0; k < n_coefficients; ++k) {
      const bool missing = std::isnan(out.coefficient(k));
      fitted = fitted || !missing;
      any_missing = any_missing || missing;
    }
    if (dropped != nullptr) {
      const bool dropping = fitted && any_missing && !std::isnan(*out.r_squared);
      dropped[i] = dropping ? 1.0 : 0.0;
    }
    if (why_na == nullptr) continue;
    const bool ill = std::find(ws.ill_conditioned.begin(),
                               ws.ill_conditioned.end(),
                               z) != ws.ill_conditioned.end();
    const NaReason why = fitted                 ? NaReason::none
                         : ill                  ? NaReason::ill_conditioned
                         : na_reasons != nullptr ? na_reasons->of(i, z)
                                                 : NaReason::singular;
    why_na[i] = static_cast<double>(why);
  }
}

// The regressors' system of window slot w into S (p x p, column-major),
// with the means and the squared norms EquilibratedSystem is given, element
// k of each at k * stride; false when missing statistics of the regressors,
// or too few rows, leave every response of the window unfitted.
bool GlideLmWindows::regressor_system(int w, double* S, double* x_mean,
                                      double* norm2,
                                      std::size_t stride) const {
  const double* C = stats.pair_cross.colptr(w);
  if (!(stats.n_obs[w] >= static_cast<double>(n_coefficients))) return false;
  const int regressor_pairs = stats.layout.column_begin[p];
  for (int v = 0; v < regressor_pairs; ++v) {
    if (std::isnan(C[v])) return false;
  }
  const double sum_w = stats.sum_w[w];
  const std::size_t m = p;
  for (std::size_t a = 0; a < m; ++a) {
    const double* column = C + stats.layout.column_begin[a];
    for (std::size_t b = 0; b <= a; ++b) {
      S[(a + b * m) * stride] = column[b];
      S[(b + a * m) * stride] = column[b];
    }
  }
  for (std::size_t a = 0; a < m; ++a) {
    const double mean = intercept ? stats.mean_xy(w, a) : 0.0;
    const double diagonal = S[(a + a * m) * stride];
    x_mean[a * stride] = mean;
    // as EquilibratedSystem is given it, to the bit
    norm2[a * stride] = intercept ? diagonal + sum_w * (mean * mean) : diagonal;
  }
  return true;
}

// Windows i to i + 3 fitted side by side, where each is a window every
// response of which the scalar steps would fit on its factored system alone
// (solvable, accurate enough, finite statistics): the same operations in the
// same order, so the same results to the bit. False, with nothing written,
// for any other four, which then take the scalar steps one by one.
bool GlideLmWindows::fit_four(int i, Workspace& ws) {
  FourWindows& four = *ws.four;
  const std::size_t m = p;
  double sum_w[k_four];
  double n_obs[k_four];
  int slot[k_four];
  for (int l = 0; l < k_four; ++l) {
    const int w = stats.slot(i + l);
    slot[l] = w;
    n_obs[l] = stats.n_obs[w];
    sum_w[l] = stats.sum_w[w];
    if (!regressor_system(w, four.S.data() + l, four.x_mean.data() + l,
                          four.norm2.data() + l, k_four) ||
        !equilibrating_scale(four.S.data() + l, p, four.norm2.data() + l,
                             four.scale.data() + l, k_four)) {
      return false;
    }
    for (int z = 0; z < static_cast<int>(targets.size()); ++z) {
      const double* Cz = response_pairs(w, z);
      for (int a = 0; a <= p; ++a) {
        if (!std::isfinite(Cz[a])) return false;
      }
    }
  }
  LaneFactoredSystem& system = four.system;
  if (!system.factor(four.S.data(), four.scale.data())) return false;
  const bool at_hand = rows != nullptr;
  for (int l = 0; l < k_four; ++l) {
    if (window_accuracy(system.rcond_bound(l), at_hand) != Accuracy::enough) {
      return false;
    }
  }
  double intercept_form[k_four] = {0.0, 0.0, 0.0, 0.0};
  if (intercept) {
    double form[k_four];
    system.inverse_form(four.x_mean.data(), form);
    for (int l = 0; l < k_four; ++l) {
      intercept_form[l] = 1.0 / sum_w[l] + form[l];
    }
  }

  for (int z = 0; z < static_cast<int>(targets.size()); ++z) {
    for (int l = 0; l < k_four; ++l) {
      const double* Cz = response_pairs(slot[l], z);
      for (std::size_t a = 0; a < m; ++a) four.s[k_four * a + l] = Cz[a];
    }
    system.solve(four.s.data(), four.b.data());
    double fitted_mean[k_four] = {0.0, 0.0, 0.0, 0.0};
    double explained[k_four];
    LaneFactoredSystem::fit_sums(four.S.data(), four.b.data(),
                                 intercept ? four.x_mean.data() : nullptr,
                                 p, four.Sb.data(), fitted_mean, explained);
    for (int l = 0; l < k_four; ++l) {
      const int w = slot[l];
      const double y_mean = intercept ? stats.mean_xy(w, p + z) : 0.0;
      write_fit(row_of(i + l, z, ws), four.b.data() + l, k_four, y_mean,
                fitted_mean[l], explained[l], response_pairs(w, z)[p],
                n_obs[l], sum_w[l], intercept_form[l],
                [&](int a) { return system.inverse_diagonal(a, l); });
    }
  }
  for (int l = 0; l < k_four; ++l) {
    ws.ill_conditioned.clear();
    note_why_na(i + l, ws);
  }
  return true;
}

void GlideLmWindows::fit_window(int i, Workspace& ws) {
  const int w = stats.slot(i);
  const double* C = stats.pair_cross.colptr(w);
  const double n_obs = stats.n_obs[w];
  const double sum_w = stats.sum_w[w];
  const int g = static_cast<int>(targets.size());
  // The results are not zeroed beforehand: fit_solvable() writes every cell
  // of its rows; the other ways clear them first.
  const auto clear = [&](int z) { row_of(i, z, ws).clear(n_coefficients); };

  if (scalar_regressor) {
    for (int z = 0; z < g; ++z) {
      clear(z);
      const double* Cz = response_pairs(w, z);
      const bool has_nan =
          std::isnan(C[0]) || std::isnan(Cz[0]) || std::isnan(Cz[1]);
      fit_window_scalar(C[0], Cz[0], Cz[1], has_nan, n_obs, row_of(i, z, ws));
    }
    return;
  }

  const bool fitted =
      regressor_system(w, ws.S.data(), ws.x_mean.data(), ws.norm2.data(), 1);
  const Verdict verdict = fitted ? ws.system.factor(ws.S.data(), ws.norm2.data())
                                 : Verdict::unfitted;
  if (verdict == Verdict::unfitted) {
    for (int z = 0; z < g; ++z) {
      row_of(i, z, ws).mark_unfitted(n_coefficients);
      if (drop_dependent && fitted) fit_dropping(i, z, n_obs, sum_w, ws);
    }
    return;
  }
  if (verdict == Verdict::solvable && intercept) {
    ws.intercept_form = 1.0 / sum_w + ws.system.inverse_form(ws.x_mean.data());
  }
  const Accuracy enough = accuracy(verdict, ws);
  for (int z = 0; z < g; ++z) {
    const double* Cz = response_pairs(w, z);
    bool finite = true;
    for (int a = 0; a <= p; ++a) finite = finite && std::isfinite(Cz[a]);
    // a response with infinite statistics takes the exact steps, which
    // decide what it gives
    if (verdict == Verdict::solvable && finite) {
      fit_solvable(i, z, n_obs, sum_w, ws);
    } else {
      clear(z);
      fit_exact(i, z, n_obs, sum_w, ws);
      if (drop_dependent && std::isnan(row_of(i, z, ws).coefficient(0))) {
        fit_dropping(i, z, n_obs, sum_w, ws);
        continue;
      }
    }
    if (enough != Accuracy::enough) refit_from_rows(i, z, enough, n_obs, ws);
  }
}

// How accurately the window's regressors' system solves: the quick
// verdict's bound on its reciprocal condition number where it is clearly
// enough, else the exact one (rarely needed).
Accuracy GlideLmWindows::accuracy(Verdict verdict, Workspace& ws) const {
  const bool at_hand = rows != nullptr;
  if (verdict == Verdict::solvable) {
    const Accuracy bound = window_accuracy(ws.system.rcond_bound(), at_hand);
    if (bound == Accuracy::enough) return bound;
  }
  const arma::mat S(ws.S.data(), p, p);
  const arma::vec norm2(ws.norm2.data(), p);
  EquilibratedSystem system(S, norm2);
  arma::vec b(p);
  // a singular system leaves the window unfitted, whatever is said here
  if (!system.solve(arma::vec(p, arma::fill::zeros), b)) return Accuracy::enough;
  return window_accuracy(system.rcond(), at_hand);
}

// Response z of window i, fitted from cross-products too ill-conditioned to
// keep the digits wanted: fitted again from the window's rows, or NA as
// ill-conditioned where that cannot be done. A window left unfitted, or
// without an R-squared, stays as it is.
void GlideLmWindows::refit_from_rows(int i, int z, Accuracy accuracy,
                                     double n_obs, Workspace& ws) {
  const FitRow out = row_of(i, z, ws);
  if (std::isnan(*out.r_squared)) return;
  if (accuracy == Accuracy::from_rows) {
    ws.columns.resize(p + 1);
    for (int a = 0; a < p; ++a) ws.columns[a] = a;
    ws.columns[p] = p + z;
    double sum_w = 0.0;
    const int m = rows->gather(i, ws.columns, ws.rows, ws.row_means, &sum_w);
    if (orthogonal_fit(ws.rows.data(), m, p, intercept, ws.row_means, sum_w,
                       n_obs, out)) {
      return;
    }
  }
  out.mark_unfitted(n_coefficients);
  ws.ill_conditioned.push_back(z);
}

// The steps of fit_window_intercept() and fit_window_origin() on the
// factored system.
void GlideLmWindows::fit_solvable(int i, int z, double n_obs, double sum_w,
                                  Workspace& ws) {
  const int w = stats.slot(i);
  const double* Cz = response_pairs(w, z);
  const double* S = ws.S.data();
  double* b = ws.b.data();
  ws.system.solve(Cz, b);

  const double y_mean = intercept ? stats.mean_xy(w, p + z) : 0.0;
  double fitted_mean = 0.0;
  if (intercept) {
    for (int a = 0; a < p; ++a) fitted_mean += ws.x_mean[a] * b[a];
  }
  double* Sb = ws.Sb.data();
  for (int c = 0; c < p; ++c) Sb[c] = 0.0;
  for (int a = 0; a < p; ++a) {
    for (int c = 0; c < p; ++c) Sb[c] += S[c + a * p] * b[a];
  }
  double explained = 0.0;
  for (int a = 0; a < p; ++a) explained += b[a] * Sb[a];
  write_fit(row_of(i, z, ws), b, 1, y_mean, fitted_mean, explained, Cz[p],
            n_obs, sum_w, ws.intercept_form,
            [&](int a) { return ws.system.inverse_diagonal(a); });
}

// A fit's results from its solution b (b_stride apart), the fitted mean
// x_mean' b, the explained sum b' S b and the response's sum of squares.
template <typename InverseDiagonal>
void GlideLmWindows::write_fit(const FitRow& out, const double* b,
                               std::size_t b_stride, double y_mean,
                               double fitted_mean, double explained,
                               double s_yy, double n_obs, double sum_w,
                               double intercept_form,
                               InverseDiagonal inverse_diagonal) const {
  const int offset = intercept ? 1 : 0;
  if (intercept) out.coefficient(0) = y_mean - fitted_mean;
  for (int a = 0; a < p; ++a) out.coefficient(offset + a) = b[a * b_stride];

  const double level_ss = intercept ? s_yy + sum_w * y_mean * y_mean : s_yy;
  const double rsq = r_squared_of(explained, s_yy, level_ss);
  *out.r_squared = rsq;

  const int df = intercept ? static_cast<int>(n_obs - (p + 1))
                           : static_cast<int>((n_obs - (p + 1)) + 1);
  if (df <= 0) return out.errors_na(n_coefficients);

  const long double sigma2 = residual_variance(s_yy, rsq, df);
  if (intercept) {
    out.error(0) = std::sqrt(static_cast<double>(sigma2 * intercept_form));
  }
  const double sigma2_d = static_cast<double>(sigma2);
  for (int a = 0; a < p; ++a) {
    out.error(offset + a) = std::sqrt(inverse_diagonal(a) * sigma2_d);
  }
}

void GlideLmWindows::fit_exact(int i, int z, double n_obs, double sum_w,
                               Workspace& ws) {
  const int w = stats.slot(i);
  const double* Cz = response_pairs(w, z);
  arma::mat& C = ws.C;
  for (int a = 0; a < p; ++a) {
    for (int b = 0; b < p; ++b) C(a, b) = ws.S[a + b * p];
    C(a, p) = Cz[a];
    C(p, a) = Cz[a];
  }
  C(p, p) = Cz[p];
  const FitRow out = row_of(i, z, ws);
  if (!intercept) return fit_window_origin(C, n_obs, out);
  for (int a = 0; a < p; ++a) ws.x_mean_exact[a] = ws.x_mean[a];
  fit_window_intercept(C, n_obs, sum_w, ws.x_mean_exact,
                       stats.mean_xy(w, p + z), out);
}

// A window whose regressors are linearly dependent, fitted as lm() fits it:
// taken in order, a column whose sum of squares, partialled on the columns
// kept before it, is within rounding of its level (the rule that makes a
// constant column collinear) lies in their span; its coefficient and
// standard error are NA, and the window is fitted on the columns kept. Left
// NA when no column is kept or that fit fails too.
void GlideLmWindows::fit_dropping(int i, int z, double n_obs, double sum_w,
                                  Workspace& ws) {
  std::vector<double> M(ws.S);
  std::vector<int> kept;
  for (int j = 0; j < p; ++j) {
    const double d = M[j + static_cast<std::size_t>(j) * p];
    if (!(d > k_min_rcond * ws.norm2[j])) continue;
    kept.push_back(j);
    for (int v = j + 1; v < p; ++v) {
      const double f = M[j + static_cast<std::size_t>(v) * p] / d;
      for (int u = j + 1; u < p; ++u) {
        M[u + static_cast<std::size_t>(v) * p] -=
            M[u + static_cast<std::size_t>(j) * p] * f;
      }
    }
  }
  const int k = static_cast<int>(kept.size());
  if (k == 0 || k == p) return;

  const int w = stats.slot(i);
  const double* Cz = response_pairs(w, z);
  arma::mat C(k + 1, k + 1);
  arma::vec x_mean(k);
  for (int a = 0; a < k; ++a) {
    for (int b = 0; b < k; ++b) {
      C(a, b) = ws.S[kept[a] + static_cast<std::size_t>(kept[b]) * p];
    }
    C(a, k) = Cz[kept[a]];
    C(k, a) = Cz[kept[a]];
    x_mean[a] = ws.x_mean[kept[a]];
  }
  C(k, k) = Cz[p];
  const int offset = intercept ? 1 : 0;
  std::vector<double> coefficients(k + offset);
  std::vector<double> errors(k + offset);
  double r_squared = NA_REAL;
  const FitRow part{coefficients.data(), errors.data(), &r_squared, 1};
  if (intercept) {
    fit_window_intercept(C, n_obs, sum_w, x_mean, stats.mean_xy(w, p + z),
                         part);
  } else {
    fit_window_origin(C, n_obs, part);
  }
  if (std::isnan(coefficients[0])) return;

  const FitRow out = row_of(i, z, ws);
  out.mark_unfitted(n_coefficients);
  if (intercept) {
    out.coefficient(0) = coefficients[0];
    out.error(0) = errors[0];
  }
  for (int a = 0; a < k; ++a) {
    out.coefficient(offset + kept[a]) = coefficients[offset + a];
    out.error(offset + kept[a]) = errors[offset + a];
  }
  *out.r_squared = r_squared;
}

}  // namespace glide
