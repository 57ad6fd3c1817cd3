#pragma once

#include <signal.h>

namespace frame {

// The stop signals (SIGINT, SIGTERM, SIGHUP) on the threads of a run whose input may keep a read
// waiting (a pipe, a terminal), from StopOnSignals on: each
// thread blocks them outside its waits and lets them in only inside them, so that a signal that
// comes while no thread waits stays pending until one does. None can then come between a read's
// look at the stop and the wait after it, where without a wake-up pipe nothing would end the wait.
// A read waits in ppoll with the mask of a wait; a write lets them in while it lasts.

// The calling thread's mask with the stop signals let in: the mask to wait with.
sigset_t maskToWaitWith();

// Runs the handler of a stop signal that has come while this thread (and every other) kept it
// out, so that the stop is seen when it is looked at next.
void takePendingStop();

// Lets the stop signals in on the calling thread while it lives; then they are as they were.
class StopSignalsLetIn {
public:
    StopSignalsLetIn();
    ~StopSignalsLetIn();
    StopSignalsLetIn(const StopSignalsLetIn&) = delete;
    StopSignalsLetIn& operator=(const StopSignalsLetIn&) = delete;

private:
    sigset_t before_;
    bool changed_ = false;
};

}  // namespace frame
