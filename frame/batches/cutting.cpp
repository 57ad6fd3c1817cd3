#include "frame/batches/parallel_stage.h"

#include <cassert>
#include <cstring>

#include "frame/batches/batch_scan.h"
#include "frame/io/run_stop.h"
#include "frame/text/search.h"
#include "frame/text/text_mode.h"

namespace frame {

// The main thread's cutting: it reads the input into the batches' places, cuts them where an entry
// begins, and hands each to its converter.
//
// A regular file is read too, not mapped. Each batch a private mapping of its range of the file
// (a byte in front, the padding behind, a file that shrinks turned into zero pages and a read
// error), against these reads (bench/measure, 11 rounds, paired in turn, medians of the ratios,
// 100 MB inputs, 15 CPUs; sevrak on 1M EPD lines, quorlin on their records and on 100k games):
// wall 1.33, 1.71 and 2.29 times as long on the ext4 page cache, 1.16, 2.00 and 2.19 on tmpfs,
// CPU 1.28-1.68 times; populated when mapped and on page tables of its own, else 4.4-12 times.
// The line reader writes a terminator behind every line where it lies, so that every page of a
// private mapping is copied on its first write: dearer than the read's copy, on every file system.

void ParallelStage::openBatch() {
    // The place is free once the collector has retired its batch and written its output.
    Slot& s = slot(next_);
    waitUntil([&](const Board::Lock& held) { return s.phase(held) == Phase::free; });
    filling_ = &s;
    s.size = 0;
    {
        const Board::Lock held = board_.lock();
        const Collecting& collecting = collecting_(held);
        batchTarget_ = collecting.batchTarget;
        split_ = collecting.split;
        s.open(held);
    }
    // Its room, split as the batches retired so far say; the converter has it with the batch.
    s.out = {s.room, split_};
    s.console = {s.room + split_, roomBytes_ - split_};
    decided_ = false;
}

void ParallelStage::decide(bool fresh) {
    Slot& s = *filling_;
    s.startsAfresh = fresh;
    if (fresh) {
        s.worker = nextWorker_;
        nextWorker_ = (nextWorker_ + 1) % workerCount_;
    } else {
        s.worker = slot(next_ - 1).worker;
    }
    decided_ = true;
}

void ParallelStage::handOver(std::size_t size, Ending ending, bool readError) {
    Slot& s = *filling_;
    s.size = size;
    const std::uint64_t seq = next_++;
    // The bytes behind the batch begin the next one. They are moved there before the converter
    // has the batch, which reads it in place and writes a line's terminator behind its end.
    const char* rest = s.bytes + size;
    const std::size_t restSize = heldBytes_ - size;
    openBatch();
    std::memcpy(filling_->bytes, rest, restSize);
    heldBytes_ = restSize;
    const Board::Lock held = board_.lock();
    BatchPlace::State& state = s.state(held);
    state.ending = ending;
    state.readError = readError;
    s.move(held, Phase::filling, Phase::converting);
    workers_[s.worker]->push(held, seq);
}

void ParallelStage::settle(std::uint64_t seq, Ending ending, bool readError) {
    Slot& s = slot(seq);
    const Board::Lock held = board_.lock();
    BatchPlace::State& state = s.state(held);
    state.ending = ending;
    state.readError = readError;
    Board::wake(held, workers_[s.worker]->sleeper);
}

bool ParallelStage::endsReading(bool stopped, bool inputWaits) {
    const std::size_t cut = decided_ ? findCut({filling_->bytes, heldBytes_}, 1, converters_[0],
                                               text_mode::longestPiece(shape_.lineCapacity))
                                     : npos;
    if (cut != npos) {
        handOver(cut, kBeforeEntry);
        heldBytes_ = 0;
        return true;
    }
    if (stopped || heldBytes_ == slotBytes_ || inputWaits) {
        heldBytes_ = 0;  // the entry in progress is left as it is
        cutShort_ = true;
        return true;
    }
    return false;
}

void ParallelStage::settleBy(std::string_view firstLine) {
    const bool fresh = beginsAfresh(firstLine, converters_[0], text_mode::longestPiece(shape_.lineCapacity));
    settle(unsettled_, fresh ? kBeforeEntry : kContinued);
    unsettled_ = kNoBatch;
    decide(fresh);
}

// One turn of the cutting: the batch being filled handed over when full, or one read into it, then
// the batches that its bytes hold cut off it. False once the batches end here.
bool ParallelStage::cutTurn(ByteSource& bytes, bool interactive, Result& result) {
    const RunStop& stop = chain_->stop();
    if (const bool stopped = stop.signal() != 0; stopped || stop.outputFailed())
        if (endsReading(stopped, interactive && bytes.wouldWait())) return false;
    if (heldBytes_ == slotBytes_) {
        // No place to end the batch in all of it: its converter reads on into the next.
        if (!decided_) settleBy({});
        handOver(heldBytes_, kContinued);
        decide(false);
        collectInLine();
        return true;
    }
    // A read fills the batch up to its size, so that it is cut once, a line or an entry before
    // the end; only a batch without a place to cut reads on into its room behind.
    const std::size_t room = heldBytes_ < batchTarget_ ? batchTarget_ - heldBytes_ : slotBytes_ - heldBytes_;
    const std::ptrdiff_t got = bytes.read(filling_->bytes + heldBytes_, std::min(room, shape_.readBytes));
    if (got <= 0) {
        // A read that the stop ended: the bytes held end in a line cut short, which the next turn
        // leaves out.
        if (stop.signal() != 0) return true;
        // After a failed write the run's stop ends a read that waits, and that read ends no input:
        // nothing more is read, and the entry in progress is cut short as after a stop.
        if (stop.outputFailed()) {
            endsReading(true, true);
            return false;
        }
        result.readError = got < 0;
        return false;
    }
    const bool ended = take(static_cast<std::size_t>(got)).ended;
    cutWholeBatches();
    if (!ended && decided_ && bytes.wouldWait()) dispatchBeforeWait(interactive);
    // Every turn where the main thread collects, so that a batch done is written within a read of it.
    collectInLine();
    return !ended;
}

// Takes the `size` bytes just read behind the ones held: those before a Ctrl-Z, and whether one ended
// the input.
text_mode::ReadBytes ParallelStage::take(std::size_t size) {
    // Nothing behind a Ctrl-Z is ever read.
    const text_mode::ReadBytes fresh = text_mode::bytesOfInput(filling_->bytes + heldBytes_, size);
    heldBytes_ += fresh.size;
    if (!decided_) {
        if (const void* lf = std::memchr(filling_->bytes, '\n', heldBytes_))
            settleBy({filling_->bytes, static_cast<std::size_t>(static_cast<const char*>(lf) - filling_->bytes) + 1});
    }
    return fresh;
}

// A full batch is cut at its last place in the second half, so that what is carried into the
// next batch is a line or an entry, not a read's worth.
void ParallelStage::cutWholeBatches() {
    while (decided_ && heldBytes_ >= batchTarget_) {
        const std::size_t cut = findLastCut({filling_->bytes, heldBytes_}, batchTarget_ / 2, converters_[0],
                                            text_mode::longestPiece(shape_.lineCapacity));
        if (cut == npos) break;
        handOver(cut, kBeforeEntry);
        decide(true);
    }
}

// The input has nothing more ready: the whole lines there are go now. With somebody at the other
// end (`interactive`), everything they make is written before the wait.
void ParallelStage::dispatchBeforeWait(bool interactive) {
    const bool everyLineFresh = converters_[0].entryMark().empty();
    if (const std::size_t cut = behindLastLineEnd({filling_->bytes, heldBytes_}); cut > 0) {
        handOver(cut, everyLineFresh ? kBeforeEntry : kUnsettled);
        if (everyLineFresh)
            decide(true);
        else
            unsettled_ = next_ - 1;
    }
    if (interactive && next_ > 0) collectBeforeWait();
}

void ParallelStage::endBatches(bool readError) {
    if (!decided_ && heldBytes_ > 0) {
        const void* lf = std::memchr(filling_->bytes, '\n', heldBytes_);
        if (!lf && !text_mode::lastLineArrives(readError))
            settleBy({});
        else
            settleBy({filling_->bytes,
                      lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - filling_->bytes) + 1 : heldBytes_});
    }
    // A batch that the converter before reads on into is handed over, be it empty.
    const Ending ending = cutShort_ ? kCutShort : kEndOfInput;
    if (heldBytes_ > 0 || (decided_ && !filling_->startsAfresh)) {
        handOver(heldBytes_, ending, readError);
    } else if (unsettled_ != kNoBatch) {
        settle(unsettled_, ending, readError);
    }
}

}  // namespace frame
