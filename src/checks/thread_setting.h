#ifndef TIDEWISE_CHECKS_THREAD_SETTING_H
#define TIDEWISE_CHECKS_THREAD_SETTING_H

namespace tidewise {

// The most threads a call may ask for; R refuses a larger
// RCPP_PARALLEL_NUM_THREADS before the call too (max_threads in
// R/glide_shap.R).
constexpr long k_max_threads = 1024;

// RCPP_PARALLEL_NUM_THREADS as a whole number from 1 to k_max_threads, 0
// when unset or empty, -1 when it is anything else.
long thread_setting();

// RcppParallel reads the setting at every parallel section, and out of range
// each backend goes wrong its own way: another count without a word, the
// work of threads it could not start left undone, or R aborted. Raises the
// error R gives for it, before any work.
void check_thread_setting();

}  // namespace tidewise

#endif  // TIDEWISE_CHECKS_THREAD_SETTING_H
