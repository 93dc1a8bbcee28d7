#include "attributes/outputs.h"
#include "bootstrap/bootstrap.h"
#include "entry/glide_lm_entry.h"
#include "entry/r_conversions.h"
#include "entry/usual_split.h"
#include "measures/measures.h"
#include "shapley/rule_table.h"
#include "shapley/shapley.h"

#include <R_ext/Rdynload.h>

#include <cmath>

#include <string>
#include <vector>

// The routine behind glide_shap(). Every argument is converted first, in the
// order of the signature (the first failing conversion ends the call), then
// x and y in the order the computation reads them: x first when either is a
// matrix, y first otherwise. Conversions can raise R conditions, and the
// computation calls into R, so each runs where a jump out of R unwinds the
// C++ frames; every failure reaches R as an error carrying exactly the
// library's message.
//
// No random-number scope: nothing here draws random numbers, and a scope is
// one more object a jump could skip (it would leave Rcpp's scope counter
// raised for the rest of the session).
extern "C" SEXP _tidewise_glide_shap(SEXP xSEXP, SEXP ySEXP, SEXP widthSEXP,
                                     SEXP weightsSEXP, SEXP interceptSEXP,
                                     SEXP min_obsSEXP, SEXP complete_obsSEXP,
                                     SEXP mark_naSEXP, SEXP onlineSEXP) {
  BEGIN_RCPP
  using tidewise::entry::computed;
  using tidewise::entry::data_arguments;
  using tidewise::entry::window_options;
  const glide::WindowOptions opt =
      window_options(widthSEXP, weightsSEXP, interceptSEXP, min_obsSEXP,
                     complete_obsSEXP, mark_naSEXP, onlineSEXP);
  Rcpp::RObject x;
  Rcpp::RObject y;
  data_arguments(xSEXP, ySEXP, x, y);

  // The computation keeps its own objects safe from jumps; running it here
  // too means an R error it lets through still releases what the entry holds.
  Rcpp::RObject result = computed([&] { return glide_shap(x, y, opt); });
  return result;
  END_RCPP
}

// The player of every column of x: whole numbers, 0 for a control. Their
// order is checked where the players are made.
static std::vector<int> player_numbers(SEXP player_of) {
  return tidewise::entry::whole_numbers(
      player_of, 0.0, 2147483647.0,
      "'players' must number the players 1, 2, ... in order of their first "
      "column, and give 0 for a column in every model");
}

// x and y of a routine with players, converted; x must be a matrix with a
// player for every column.
static void player_data(SEXP xSEXP, SEXP ySEXP,
                        const std::vector<int>& player_of, Rcpp::RObject& x,
                        Rcpp::RObject& y) {
  tidewise::entry::data_arguments(xSEXP, ySEXP, x, y);
  if (!Rf_isMatrix(x) || static_cast<int>(player_of.size()) != Rf_ncols(x)) {
    Rcpp::stop("'players' must give the player of every column of 'x'");
  }
}

// The routine behind glide_shap() with groups, controls or Owen values, and
// glide_dominance(): the arguments of _tidewise_glide_shap, then the player
// of every column of x (0 for a control), the rule ("shapley", "owen" or
// "dominance", "sample"), the names of the value columns and of the players,
// and for "sample" the tolerance, the most orders and the seed. The R
// functions check and build the last five.
extern "C" SEXP _tidewise_glide_players(SEXP xSEXP, SEXP ySEXP,
                                        SEXP widthSEXP, SEXP weightsSEXP,
                                        SEXP interceptSEXP, SEXP min_obsSEXP,
                                        SEXP complete_obsSEXP,
                                        SEXP mark_naSEXP, SEXP onlineSEXP,
                                        SEXP player_ofSEXP, SEXP ruleSEXP,
                                        SEXP value_namesSEXP,
                                        SEXP player_namesSEXP,
                                        SEXP samplingSEXP,
                                        SEXP row_weightsSEXP,
                                        SEXP drop_dependentSEXP) {
  BEGIN_RCPP
  using tidewise::entry::as_scalar;
  using tidewise::entry::unwinding_r_jumps;
  using tidewise::entry::window_options;
  glide::WindowOptions opt =
      window_options(widthSEXP, weightsSEXP, interceptSEXP, min_obsSEXP,
                     complete_obsSEXP, mark_naSEXP, onlineSEXP);
  const std::vector<int> player_of = player_numbers(player_ofSEXP);
  std::string rule_name;
  std::vector<double> sampling;
  unwinding_r_jumps([&] {
    rule_name = as_scalar<std::string>(ruleSEXP);
    if (!Rf_isNull(samplingSEXP)) {
      sampling = Rcpp::as<std::vector<double>>(samplingSEXP);
    }
    return R_NilValue;
  });
  const glide::RuleRow& rule = glide::rule_named(rule_name);
  Rcpp::RObject x;
  Rcpp::RObject y;
  player_data(xSEXP, ySEXP, player_of, x, y);
  std::vector<double> weight_of_row;
  tidewise::entry::row_weights(row_weightsSEXP, x, weight_of_row, opt);
  tidewise::entry::drop_dependent(drop_dependentSEXP, opt);
  Rcpp::RObject result = tidewise::entry::computed([&] {
    return glide_players(x, y, opt, player_of, rule, value_namesSEXP,
                         player_namesSEXP, nullptr, sampling);
  });
  return result;
  END_RCPP
}

// The routine behind glide_shap_boot(): the arguments of
// _tidewise_glide_players up to the players, then `boot` = {replicates,
// block, lower and upper quantile, seed as two 31-bit halves, then the rows
// (1-based) of the windows whose replicates are kept} and `compare`,
// the pairs of players (1-based, flattened) whose differences are
// summarised, the row weights and whether dependent columns are dropped,
// then the rule ("shapley", "owen" or "sample") and for "sample" the
// tolerance, the most orders and the orders' seed as two halves. The R
// function checks and builds them.
extern "C" SEXP _tidewise_glide_shap_boot(SEXP xSEXP, SEXP ySEXP,
                                          SEXP widthSEXP, SEXP weightsSEXP,
                                          SEXP interceptSEXP,
                                          SEXP min_obsSEXP,
                                          SEXP complete_obsSEXP,
                                          SEXP mark_naSEXP, SEXP onlineSEXP,
                                          SEXP player_ofSEXP, SEXP bootSEXP,
                                          SEXP compareSEXP,
                                          SEXP row_weightsSEXP,
                                          SEXP drop_dependentSEXP,
                                          SEXP ruleSEXP, SEXP samplingSEXP) {
  BEGIN_RCPP
  using tidewise::entry::as_scalar;
  using tidewise::entry::unwinding_r_jumps;
  using tidewise::entry::window_options;
  glide::WindowOptions opt =
      window_options(widthSEXP, weightsSEXP, interceptSEXP, min_obsSEXP,
                     complete_obsSEXP, mark_naSEXP, onlineSEXP);
  const std::vector<int> player_of = player_numbers(player_ofSEXP);
  std::vector<double> boot;
  std::string rule_name;
  std::vector<double> sampling;
  unwinding_r_jumps([&] {
    boot = Rcpp::as<std::vector<double>>(bootSEXP);
    rule_name = as_scalar<std::string>(ruleSEXP);
    if (!Rf_isNull(samplingSEXP)) {
      sampling = Rcpp::as<std::vector<double>>(samplingSEXP);
    }
    return R_NilValue;
  });
  const glide::RuleRow& rule = glide::rule_named(rule_name);
  if (!rule.bootstrapped) {
    Rcpp::stop("'rule' must be " + glide::rule_names(true));
  }
  const std::vector<int> compare = tidewise::entry::whole_numbers(
      compareSEXP, 1.0, 2147483647.0, "'compare' must name two players");
  const auto whole = [](double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high && v == std::floor(v);
  };
  if (boot.size() < 6 || !whole(boot[0], 2.0, 1e7) ||
      !whole(boot[1], 1.0, 2147483647.0) || !(boot[2] >= 0.0) ||
      !(boot[3] <= 1.0) || !(boot[2] <= boot[3]) ||
      !whole(boot[4], 0.0, 2147483647.0) ||
      !whole(boot[5], 0.0, 2147483647.0) || compare.size() % 2 != 0) {
    Rcpp::stop("'boot' must give the replicates, the block, the two "
               "quantiles and the seed, and 'compare' pairs of players");
  }
  glide::BootSettings settings;
  settings.replicates = static_cast<int>(boot[0]);
  settings.block = static_cast<int>(boot[1]);
  settings.lower_prob = boot[2];
  settings.upper_prob = boot[3];
  settings.seed = (static_cast<std::uint64_t>(boot[4]) << 31) ^
                  static_cast<std::uint64_t>(boot[5]);
  for (int k : compare) settings.compare.push_back(k - 1);
  for (std::size_t k = 6; k < boot.size(); ++k) {
    if (!whole(boot[k], 1.0, 2147483647.0)) {
      Rcpp::stop("the windows whose replicates are kept must be rows of 'x', "
                 "each once");
    }
    settings.keep.push_back(static_cast<int>(boot[k]) - 1);
  }
  settings.rule = &rule;
  if (rule.kind == glide::ValueRule::Kind::sample) {
    if (sampling.size() != 4 || !(sampling[0] > 0.0) ||
        !std::isfinite(sampling[0]) ||
        !whole(sampling[1], 2.0, 2147483647.0) ||
        !whole(sampling[2], 0.0, 2147483647.0) ||
        !whole(sampling[3], 0.0, 2147483647.0)) {
      Rcpp::stop("'sampling' must give the tolerance, the most orders and "
                 "the seed");
    }
    settings.tolerance = sampling[0];
    settings.max_orders = static_cast<int>(sampling[1]);
    settings.order_seed = (static_cast<std::uint64_t>(sampling[2]) << 31) ^
                          static_cast<std::uint64_t>(sampling[3]);
  }
  Rcpp::RObject x;
  Rcpp::RObject y;
  player_data(xSEXP, ySEXP, player_of, x, y);
  std::vector<double> weight_of_row;
  tidewise::entry::row_weights(row_weightsSEXP, x, weight_of_row, opt);
  tidewise::entry::drop_dependent(drop_dependentSEXP, opt);
  Rcpp::RObject result = tidewise::entry::computed([&] {
    return glide::glide_shap_boot(x, y, opt, player_of, settings);
  });
  return result;
  END_RCPP
}

// The routine behind glide_importance(), for every measure but the split:
// the arguments of _tidewise_glide_shap, then the player of every column of
// x (0 for a control), the names of the measures and of the players, and
// the row weights and whether dependent columns are dropped, as
// _tidewise_glide_players takes them. The R function checks and builds the
// last five.
extern "C" SEXP _tidewise_glide_importance(
    SEXP xSEXP, SEXP ySEXP, SEXP widthSEXP, SEXP weightsSEXP,
    SEXP interceptSEXP, SEXP min_obsSEXP, SEXP complete_obsSEXP,
    SEXP mark_naSEXP, SEXP onlineSEXP, SEXP player_ofSEXP, SEXP measuresSEXP,
    SEXP player_namesSEXP, SEXP row_weightsSEXP, SEXP drop_dependentSEXP) {
  BEGIN_RCPP
  using tidewise::entry::unwinding_r_jumps;
  using tidewise::entry::window_options;
  glide::WindowOptions opt =
      window_options(widthSEXP, weightsSEXP, interceptSEXP, min_obsSEXP,
                     complete_obsSEXP, mark_naSEXP, onlineSEXP);
  std::vector<int> player_of;
  std::vector<std::string> names;
  unwinding_r_jumps([&] {
    player_of = Rcpp::as<std::vector<int>>(player_ofSEXP);
    names = Rcpp::as<std::vector<std::string>>(measuresSEXP);
    return R_NilValue;
  });
  std::vector<glide::Measure> measures;
  for (const std::string& name : names) {
    glide::Measure measure;
    if (!measure_named(name, measure)) {
      Rcpp::stop("'measures' must name measures among \"last\", \"first\", "
                 "\"betasq\", \"pratt\", \"genizi\" and \"car\"");
    }
    measures.push_back(measure);
  }
  if (measures.empty()) Rcpp::stop("'measures' must name at least one measure");
  Rcpp::RObject x;
  Rcpp::RObject y;
  player_data(xSEXP, ySEXP, player_of, x, y);
  std::vector<double> weight_of_row;
  tidewise::entry::row_weights(row_weightsSEXP, x, weight_of_row, opt);
  tidewise::entry::drop_dependent(drop_dependentSEXP, opt);
  Rcpp::RObject result = tidewise::entry::computed([&] {
    return glide_importance(x, y, opt, player_of, measures, player_namesSEXP);
  });
  return result;
  END_RCPP
}

// The routine behind cov_importance() and cov_dominance(): a k x k x T
// double array of matrices (the response last), a T x 0 matrix whose row
// names name the rows of the result, then the players and rule as
// _tidewise_glide_players takes them, and whether dependent columns are
// dropped. The R functions check the matrices and build the rest.
extern "C" SEXP _tidewise_cov_players(SEXP matricesSEXP, SEXP sourceSEXP,
                                      SEXP player_ofSEXP, SEXP ruleSEXP,
                                      SEXP value_namesSEXP,
                                      SEXP player_namesSEXP,
                                      SEXP samplingSEXP,
                                      SEXP drop_dependentSEXP) {
  BEGIN_RCPP
  using tidewise::entry::as_scalar;
  using tidewise::entry::unwinding_r_jumps;
  const std::vector<int> player_of = player_numbers(player_ofSEXP);
  std::string rule_name;
  std::vector<double> sampling;
  unwinding_r_jumps([&] {
    rule_name = as_scalar<std::string>(ruleSEXP);
    if (!Rf_isNull(samplingSEXP)) {
      sampling = Rcpp::as<std::vector<double>>(samplingSEXP);
    }
    return R_NilValue;
  });
  const bool drop_dependent =
      tidewise::entry::drop_dependent(drop_dependentSEXP);
  const glide::RuleRow& rule = glide::rule_named(rule_name);
  Rcpp::RObject result = tidewise::entry::computed([&] {
    return cov_players(matricesSEXP, sourceSEXP, player_of, rule,
                       value_namesSEXP, player_namesSEXP, sampling,
                       drop_dependent);
  });
  return result;
  END_RCPP
}

// Whether the weights let the window sums be updated online. R asks the test
// the computation itself makes, so that the default of 'online' and the
// record's account of the weights follow the one rule.
extern "C" SEXP _tidewise_weights_online(SEXP weightsSEXP, SEXP n_rowsSEXP,
                                         SEXP widthSEXP) {
  BEGIN_RCPP
  using tidewise::entry::as_double_storage;
  using tidewise::entry::whole_numbers;
  const Rcpp::NumericVector given(as_double_storage(weightsSEXP));
  const arma::vec weights(given.begin(), given.size());
  check_weight_values(weights);
  const std::vector<int> n_rows = whole_numbers(
      n_rowsSEXP, 0.0, 2147483647.0,
      "'n_rows' must be a single whole number of rows from 0 to 2147483647");
  const std::vector<int> width = whole_numbers(
      widthSEXP, 1.0, 2147483647.0,
      "'width' must be a single whole number of rows from 1 to 2147483647");
  if (n_rows.size() != 1 || width.size() != 1) {
    Rcpp::stop("'n_rows' and 'width' must be single whole numbers of rows");
  }
  return Rcpp::wrap(weights_allow_online(weights, n_rows[0], width[0]));
  END_RCPP
}

// A result's values with the record of its call and its class.
extern "C" SEXP _tidewise_with_record(SEXP valueSEXP, SEXP recordSEXP,
                                      SEXP classesSEXP) {
  BEGIN_RCPP
  return tidewise::entry::unwinding_r_jumps(
      [&] { return glide::with_record(valueSEXP, recordSEXP, classesSEXP); });
  END_RCPP
}

// The quick test of a call's usual window arguments, for R to skip its
// checks one by one: NULL when R should check them itself, else whether the
// windows update online and whether x or y hold an infinite value.
extern "C" SEXP _tidewise_usual_window_args(SEXP xSEXP, SEXP ySEXP,
                                            SEXP widthSEXP, SEXP weightsSEXP,
                                            SEXP interceptSEXP,
                                            SEXP min_obsSEXP,
                                            SEXP complete_obsSEXP,
                                            SEXP mark_naSEXP, SEXP onlineSEXP,
                                            SEXP n_rowsSEXP) {
  if (TYPEOF(n_rowsSEXP) != INTSXP || Rf_xlength(n_rowsSEXP) != 1 ||
      INTEGER(n_rowsSEXP)[0] < 0) {
    Rf_error("'n_rows' must be a single count of rows");
  }
  const glide::UsualArgs quick = glide::usual_window_args(
      xSEXP, ySEXP, widthSEXP, weightsSEXP, interceptSEXP, min_obsSEXP,
      complete_obsSEXP, mark_naSEXP, onlineSEXP, INTEGER(n_rowsSEXP)[0]);
  if (!quick.usual) return R_NilValue;
  SEXP answer = PROTECT(Rf_allocVector(LGLSXP, 2));
  LOGICAL(answer)[0] = quick.online;
  LOGICAL(answer)[1] = quick.any_infinite;
  UNPROTECT(1);
  return answer;
}

// glide_shap()'s usual call in one step: see tidewise::entry::usual_split().
extern "C" SEXP _tidewise_usual_split(SEXP xSEXP, SEXP ySEXP, SEXP widthSEXP,
                                      SEXP weightsSEXP, SEXP interceptSEXP,
                                      SEXP min_obsSEXP, SEXP complete_obsSEXP,
                                      SEXP mark_naSEXP, SEXP onlineSEXP,
                                      SEXP row_weightsSEXP, SEXP singularSEXP,
                                      SEXP groupsSEXP, SEXP alwaysSEXP,
                                      SEXP owenSEXP, SEXP methodSEXP,
                                      SEXP responseSEXP, SEXP wordsSEXP) {
  BEGIN_RCPP
  return tidewise::entry::usual_split(
      xSEXP, ySEXP, widthSEXP, weightsSEXP, interceptSEXP, min_obsSEXP,
      complete_obsSEXP, mark_naSEXP, onlineSEXP, row_weightsSEXP,
      singularSEXP, groupsSEXP, alwaysSEXP, owenSEXP, methodSEXP, responseSEXP,
      wordsSEXP);
  END_RCPP
}

// A split's values with the record of its call and the split's classes.
extern "C" SEXP _tidewise_as_split(SEXP valuesSEXP, SEXP recordSEXP) {
  BEGIN_RCPP
  return tidewise::entry::unwinding_r_jumps(
      [&] { return glide::as_split(valuesSEXP, recordSEXP); });
  END_RCPP
}

// Output of a call joined from blocks of rows in R (glide_shap_future()),
// dressed with the names and time index of the call's data as the call
// itself would dress it.
extern "C" SEXP _tidewise_dress_output(SEXP valueSEXP, SEXP sourceSEXP) {
  BEGIN_RCPP
  return tidewise::entry::unwinding_r_jumps(
      [&] { return glide::dressed_like_call(valueSEXP, sourceSEXP); });
  END_RCPP
}

static const R_CallMethodDef call_entries[] = {
    {"_tidewise_glide_shap", (DL_FUNC)&_tidewise_glide_shap, 9},
    {"_tidewise_glide_lm", (DL_FUNC)&_tidewise_glide_lm, 12},
    {"_tidewise_glide_players", (DL_FUNC)&_tidewise_glide_players, 16},
    {"_tidewise_glide_shap_boot", (DL_FUNC)&_tidewise_glide_shap_boot, 16},
    {"_tidewise_glide_importance", (DL_FUNC)&_tidewise_glide_importance, 14},
    {"_tidewise_weights_online", (DL_FUNC)&_tidewise_weights_online, 3},
    {"_tidewise_cov_players", (DL_FUNC)&_tidewise_cov_players, 8},
    {"_tidewise_dress_output", (DL_FUNC)&_tidewise_dress_output, 2},
    {"_tidewise_usual_window_args", (DL_FUNC)&_tidewise_usual_window_args, 10},
    {"_tidewise_with_record", (DL_FUNC)&_tidewise_with_record, 3},
    {"_tidewise_usual_split", (DL_FUNC)&_tidewise_usual_split, 17},
    {"_tidewise_as_split", (DL_FUNC)&_tidewise_as_split, 2},
    {NULL, NULL, 0}};

extern "C" void R_init_tidewise(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_entries, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}
