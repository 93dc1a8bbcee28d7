#ifndef TIDEWISE_RUN_STOP_H
#define TIDEWISE_RUN_STOP_H

// How a parallel section is told to end early. Plain C++, so that the
// engines that know nothing of R (src/subsets/) can look too.

#include <atomic>
#include <exception>

namespace glide {

// Raised by the R thread when R has a condition to raise (a user interrupt,
// a time limit) while a parallel section runs, and lowered once the section
// has ended: the call is then abandoned, so whatever the workers leave
// unwritten is never read.
extern std::atomic<bool> g_stop_requested;

// Workers look between units of their work that take well under a tenth of
// a second: a relaxed load, which costs about as much as a plain one.
inline bool stop_requested() noexcept {
  return g_stop_requested.load(std::memory_order_relaxed);
}

// Leaves deep work (a tree walk, a window's sampled orders) at once when a
// stop is requested. Thrown only inside a worker's own try block, whose
// catch keeps it on its thread.
struct WorkAbandoned : std::exception {
  const char* what() const noexcept override {
    return "the call was stopped before its work was done";
  }
};

inline void leave_if_stop_requested() {
  if (stop_requested()) throw WorkAbandoned();
}

}  // namespace glide

#endif  // TIDEWISE_RUN_STOP_H
