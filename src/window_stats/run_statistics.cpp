/*
 * Fills the caller's window statistics one run at a time, through whichever worker the constructor
 * built; the data, options, flags and statistics are held by reference, so they must outlive the
 * object.
 */
#include "run/run.h"
#include "window_stats/exact_scale.h"
#include "window_stats/window_stats.h"

namespace glide {

RunStatistics::RunStatistics(const DataColumns& data, const WindowOptions& opt,
                             const arma::uvec& any_na, WindowStats& stats,
                             bool online, bool serial, Rescaling rescaling)
    : data_(data), opt_(opt), any_na_(any_na), stats_(stats), serial_(serial),
      rescaling_(rescaling) {
  if (online) {
    online_ = std::make_unique<GlideCrossProdOnlineMatXX>(data, opt, any_na,
                                                          stats);
  } else {
    offline_ = std::make_unique<GlideCrossProdOfflineMatXX>(data, opt, any_na,
                                                            stats);
  }
}

RunStatistics::~RunStatistics() = default;

void RunStatistics::compute(int first, int last) {
  // Set before any task runs, since both workers turn window i into slot i - first_window: in
  // compute(100, 150), window 100 goes to slot 0.
  stats_.first_window = first;
  if (online_) {
    // Online tasks are columns or groups of pairs, numbered from 0, so the window range has to
    // reach the worker separately.
    online_->set_run(first, last);
    const bool serial = serial_;
    run_online_stats(*online_, stats_.layout,
                     [serial](auto& worker, std::size_t n_tasks) {
                       run_tasks(worker, 0, n_tasks, serial);
                     });
  } else {
    // one task per window
    run_tasks(*offline_, first, last, serial_);
  }
  if (rescaling_ == Rescaling::in_run) {
    rescale_windows(data_, opt_, any_na_, stats_, first, last, serial_);
  }
}

}  // namespace glide
