#include "run/run.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace glide {

namespace {

// A run between two interrupt checks; the first is shorter, because the rate
// is still a guess.
constexpr double k_run_seconds = 0.25;
constexpr double k_first_run_seconds = 0.1;
// Work that fits in a single run is not cut.
constexpr double k_single_run_seconds = 0.4;
// The progress line appears only for calls expected to take longer.
constexpr double k_progress_seconds = 2.0;
// Roughly one estimated operation per nanosecond on one thread.
constexpr double k_guess_seconds_per_work = 1e-9;
constexpr int k_bar_width = 30;

}  // namespace

RunPlanner::RunPlanner(double total_work, int n_threads, bool show_progress)
    : total_work_(total_work), done_work_(0.0),
      seconds_per_work_(k_guess_seconds_per_work / std::max(n_threads, 1)),
      show_progress_(show_progress), shown_(false), start_(Clock::now()),
      last_check_(start_) {}

RunPlanner::~RunPlanner() {
  // Clears the progress line, also when the call ends by an error or an
  // interrupt.
  if (shown_) REprintf("\r%*s\r", k_bar_width + 32, "");
}

double RunPlanner::seconds_since(Clock::time_point t) const {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double RunPlanner::next_run_work() const {
  const double remaining = total_work_ - done_work_;
  if (done_work_ == 0.0) {
    if (remaining * seconds_per_work_ <= k_single_run_seconds) return remaining;
    return k_first_run_seconds / seconds_per_work_;
  }
  return k_run_seconds / seconds_per_work_;
}

void RunPlanner::finish_run(double work) {
  done_work_ += work;
  const double elapsed = seconds_since(start_);
  if (done_work_ > 0.0 && elapsed > 0.0) {
    seconds_per_work_ = elapsed / done_work_;
  }
  show();
  check_events();
}

void RunPlanner::check_events() {
  const Clock::time_point now = Clock::now();
  if (std::chrono::duration<double>(now - last_check_).count() <
      k_poll_seconds) {
    return;
  }
  last_check_ = now;
  check_r_events();
}

void RunPlanner::show() {
  if (!show_progress_ || done_work_ >= total_work_) return;
  const double elapsed = seconds_since(start_);
  const double left = (total_work_ - done_work_) * seconds_per_work_;
  if (!shown_ && elapsed + left < k_progress_seconds) return;
  shown_ = true;
  const double share = done_work_ / total_work_;
  const int filled = static_cast<int>(share * k_bar_width);
  const std::string bar =
      std::string(filled, '=') + std::string(k_bar_width - filled, ' ');
  REprintf("\r|%s| %3d%%  %6.0f s left", bar.c_str(),
           static_cast<int>(100 * share), std::ceil(left));
}

namespace {

SEXP look_for_events(void*) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

SEXP caught_condition(SEXP condition, void*) { return condition; }

// The call a condition was raised in is R's tryCatch() of check_r_events(),
// which means nothing to the user: like the library's own errors, it names
// no call.
SEXP without_call(SEXP condition) {
  if (TYPEOF(condition) != VECSXP) return condition;
  SEXP names = Rf_getAttrib(condition, R_NamesSymbol);
  for (R_xlen_t k = 0; k < Rf_xlength(names); ++k) {
    if (std::string(CHAR(STRING_ELT(names, k))) == "call") {
      SEXP copy = Rf_protect(Rf_shallow_duplicate(condition));
      SET_VECTOR_ELT(copy, k, R_NilValue);
      Rf_unprotect(1);
      return copy;
    }
  }
  return condition;
}

}  // namespace

CallStopped::CallStopped(SEXP condition)
    : condition_(condition),
      interrupt_(Rf_inherits(condition, "interrupt")) {}

const char* CallStopped::what() const noexcept {
  return interrupt_ ? "the call was interrupted"
                    : "the call was stopped by an R error (a time limit)";
}

// Rcpp::checkUserInterrupt() runs R_CheckUserInterrupt() where R's handlers
// are out of reach (R_ToplevelExec) and reports whatever jumped as a user
// interrupt: the error of a time limit then reached R as an interrupt, which
// tryCatch(error = ) and try() miss. Catching the two kinds of condition
// here keeps each as R raised it.
void check_r_events() {
  const Rcpp::RObject condition(unwinding_r_jumps([] {
    SEXP classes = Rf_protect(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(classes, 0, Rf_mkChar("interrupt"));
    SET_STRING_ELT(classes, 1, Rf_mkChar("error"));
    SEXP caught = Rf_protect(R_tryCatch(look_for_events, nullptr, classes,
                                        caught_condition, nullptr, nullptr,
                                        nullptr));
    SEXP result = Rf_isNull(caught) ? R_NilValue : without_call(caught);
    Rf_unprotect(2);
    return result;
  }));
  if (!condition.isNULL()) throw CallStopped(condition);
}

bool progress_wanted() {
  SEXP option = Rf_GetOption1(Rf_install("tidewise.progress"));
  if (Rf_isLogical(option) && Rf_length(option) == 1) {
    return LOGICAL(option)[0] == TRUE;
  }
  if (!Rf_isNull(option)) return false;
  const Rcpp::Function interactive("interactive", R_BaseEnv);
  return Rcpp::as<bool>(interactive());
}

}  // namespace glide
