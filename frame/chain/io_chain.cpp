#include "frame/chain/io_chain.h"

namespace frame {

IoChain::IoChain(ByteSource& source, ByteSink& sink, const ChainShape& shape, ProgressMeter* progress)
    : threads_(shape.threads),
      ahead_(source, shape.ringBlocks, shape.blockSize),
      markSkip_(progress ? progress->tap(ahead_) : static_cast<ByteSource&>(ahead_)),
      reader_(markSkip_, shape.lineCapacity, shape.blockSize),
      behind_(sink, shape.ringBlocks, shape.blockSize),
      writer_(behind_, shape.blockSize) {
    // The line reader stops at the next block once the run is stopped or a write has failed,
    // also where the lines it reads make no output and a converter reads on by itself; a failed
    // write ends a read of the input that waits.
    reader_.watchStops(stop_);
    behind_.tells(stop_);
    stop_.cancelsOnFailure(ahead_);
}

IoChain::~IoChain() {
    finishInput();
    behind_.finish();
}

bool IoChain::mayStartThreads() const { return threads_ && !ahead_.waitsBeyondCancel(); }

void IoChain::start() {
    if (!mayStartThreads()) return;
    // The writing side first: once the reading thread runs, bytes of the input have been read.
    behind_.start();
    ahead_.start();
}

void IoChain::finishInput() { ahead_.stop(); }

bool IoChain::finishOutput() {
    if (!outputFinished_) {
        outputFinished_ = true;
        writer_.flush();
        const bool behindWritten = behind_.finish();
        written_ = !writer_.failed() && behindWritten;
    }
    return written_;
}

}  // namespace frame
