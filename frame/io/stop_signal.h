#pragma once

#include <atomic>

namespace frame {

// The signal that stopped the run (SIGINT, SIGTERM or SIGHUP; on Windows the Ctrl-C or
// Ctrl-Break event), 0 while none has come. The one piece of global mutable state of the frame:
// a signal handler can reach nothing else. Set only by the handler that StopOnSignals installs
// (os/process.h); read with one relaxed load, where a block is read or a batch is cut.
namespace detail {
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may touch only a lock-free atomic");
inline std::atomic<int> stopSignal{0};
}  // namespace detail

inline int stopSignal() { return detail::stopSignal.load(std::memory_order_relaxed); }

}  // namespace frame
