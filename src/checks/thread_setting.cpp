/*
 * Reads the thread count from the environment digit by digit, so signs and spaces are refused, and
 * turns a refusal into an R error.
 */
#include "checks/thread_setting.h"

#include <Rcpp.h>

#include <cstdlib>

namespace tidewise {

long thread_setting() {
  const char* setting = std::getenv("RCPP_PARALLEL_NUM_THREADS");
  if (setting == nullptr || *setting == '\0') return 0;
  long value = 0;
  for (const char* c = setting; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    value = value * 10 + (*c - '0');
    // Tested after each digit, so value never passes 10249 and a long string cannot overflow it.
    if (value > k_max_threads) return -1;
  }
  // A setting of "0" is refused here, since returning 0 would mean unset.
  return value >= 1 ? value : -1;
}

void check_thread_setting() {
  if (thread_setting() >= 0) return;
  Rcpp::stop("the environment variable RCPP_PARALLEL_NUM_THREADS is \"%s\", "
             "but it must be a whole number of threads from 1 to %d: set it "
             "with RcppParallel::setThreadOptions(numThreads = ), or unset it "
             "for the default",
             std::getenv("RCPP_PARALLEL_NUM_THREADS"), k_max_threads);
}

}  // namespace tidewise
