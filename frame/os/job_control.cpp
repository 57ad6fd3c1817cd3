#include "frame/os/job_control.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace frame {

namespace {
// Counted by a signal handler, which may touch nothing but a lock-free atomic: the process's one
// such count, as the signal is the process's.
std::atomic<std::uint64_t> continues{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

#ifndef _WIN32
extern "C" void countContinue(int) { continues.fetch_add(1, std::memory_order_relaxed); }
#endif
}  // namespace

const std::atomic<std::uint64_t>& watchContinues() {
#ifndef _WIN32
    // Going on after a stop is SIGCONT's own doing, handler or not: the handler only counts it.
    struct sigaction action {};
    action.sa_handler = countContinue;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCONT, &action, nullptr);
#endif
    return continues;
}

}  // namespace frame
