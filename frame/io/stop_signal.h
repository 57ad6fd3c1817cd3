#pragma once

#include <atomic>

namespace frame {

// The signal that stopped the run (SIGINT, SIGTERM or SIGHUP; on Windows the Ctrl-C or
// Ctrl-Break event), 0 while none has come. The one piece of global mutable state of the frame:
// a signal handler can reach nothing else. Set only by the handler that StopOnSignals installs
// (os/process.h); read with one relaxed load, by the run's stop (run_stop.h) and by a source's
// wait for input, which the signal must end.
namespace detail {
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may touch only a lock-free atomic");
inline std::atomic<int> stopSignal{0};
}  // namespace detail

inline int stopSignal() { return detail::stopSignal.load(std::memory_order_relaxed); }

}  // namespace frame
