/*
 * Joins the two ends of a run: lines come from the source through the read-ahead and, with a
 * progress meter, its tap; output gathers in the writer and passes through the write-behind to the
 * sink. start() comes before the reading and finishOutput() after the last write, its result
 * telling whether the output got out.
 */
#include "frame/io_chain.h"

namespace frame {

// A `readBlocks` of 0 gives the reading side as many blocks as the writing side, `ringBlocks`.
IoChain::IoChain(ByteSource& source, ByteSink& sink, const ChainShape& shape, ProgressMeter* progress)
    : threads_(shape.threads),
      ahead_(source, shape.readBlocks ? shape.readBlocks : shape.ringBlocks, shape.blockSize),
      markSkip_(progress ? progress->tap(ahead_) : static_cast<ByteSource&>(ahead_)),
      reader_(markSkip_, shape.lineCapacity, shape.blockSize),
      behind_(sink, shape.ringBlocks, shape.blockSize),
      writer_(behind_, shape.blockSize) {}

// The writer is not flushed here: text it still holds goes out only through finishOutput().
IoChain::~IoChain() {
    finishInput();
    behind_.finish();
}

void IoChain::start() {
    if (!threads_) return;
    // The writing side first: once the reading thread runs, bytes of the input have been read.
    behind_.start();
    ahead_.start();
}

void IoChain::finishInput() { ahead_.stop(); }

bool IoChain::finishOutput() {
    // Later calls return the first call's result.
    if (!outputFinished_) {
        outputFinished_ = true;
        writer_.flush();
        // Finished in a statement of its own, so that a failed writer cannot skip it through the
        // short-circuit below; the flush comes first because it hands over the last bytes.
        const bool behindWritten = behind_.finish();
        written_ = !writer_.failed() && behindWritten;
    }
    return written_;
}

}  // namespace frame
