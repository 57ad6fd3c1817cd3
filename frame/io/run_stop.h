#pragma once

#include <atomic>

#include "frame/io/byte_stream.h"
#include "frame/io/stop_signal.h"

namespace frame {

// The run's stop, decided here alone: it ends before its input does once a stop signal has come
// (Ctrl-C and the like, stopSignal()) or a write of the output has failed, after which nothing
// more can reach the file. One object a run, handed to every side that reads: the line reader
// looks at it before each block, the batches before each read. The writing side tells it of a
// failed write, on whichever thread, and that also ends a read of the input that waits (through
// the source's cancel()), so that an endless input into a closed pipe ends too. A source that
// may wait (a pipe, a terminal) looks at the stop signal itself, just before its wait, as the
// signal masks of that wait need.
class RunStop {
public:
    RunStop() = default;
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    // The signal that stopped the run, 0 while none has come.
    int signal() const { return stopSignal(); }
    bool outputFailed() const { return outputFailed_.load(std::memory_order_relaxed); }
    bool stopped() const { return signal() != 0 || outputFailed(); }

    // The input whose waiting read a failed write ends: its cancel() is called then, once.
    void cancelsOnFailure(ByteSource& input) { input_ = &input; }
    // A write of the output has failed, on whichever thread.
    void outputHasFailed() {
        if (outputFailed_.exchange(true, std::memory_order_relaxed)) return;
        if (input_) input_->cancel();
    }

private:
    std::atomic<bool> outputFailed_{false};
    ByteSource* input_ = nullptr;
};

}  // namespace frame
