#include "frame/batches/parallel_stage.h"

#include <algorithm>
#include <exception>

namespace frame {

// The collector: the batches retired strictly in input order, in one place, which writes their
// output where it stands, relays their messages and tells the progress line.
//
// On a thread of its own (kept), against each converter writing its own batch's output when its
// turn comes (whoever made a change in the oldest batch took the collector's turn; a trial build,
// not kept): bench/measure, 15 rounds, paired in turn, medians of the ratios, 100 MB inputs, 15
// CPUs shared with other work; wall time of the converters writing against the thread, for sevrak
// on 1M EPD lines, quorlin on their records and on 100k games: 1.17, 1.51, 1.05 on tmpfs, 1.26,
// 1.31, 1.16 on the ext4 root's page cache, the CPU time within a tenth either way (1.37-1.71
// against 1.40-1.79 times the run pinned to one CPU): a converter that writes does not convert.
// The thread against the main thread collecting as before, with a writing thread (wall, the
// same 15 rounds, in both orders of the pair): 0.98-1.05, 0.97-1.01, 0.83-0.94 on tmpfs, 0.89-0.98,
// 0.95-1.03, 0.88-0.97 on ext4; times the overlapped copy 1.08-1.18, 0.89-0.91, 0.83-0.84 on tmpfs
// and 1.20-1.35, 1.07-1.09, 0.89-0.91 on ext4; CPU 1.25-1.35, 1.58-1.66, 1.91-2.24 times the
// pinned run, as before (1.25-1.41, 1.53-1.75, 1.74-2.27). Peak RSS 7.3 MiB as before.

// Only a change in the oldest batch: the collector looks at every later one as it comes to it.
void ParallelStage::tellCollector(const Board::Lock& held, std::uint64_t seq) {
    Collecting& collecting = collecting_(held);
    if (seq != collecting.oldest) return;
    ++collecting.changes;
    Board::wake(held, collectsInLine_ ? mainSleeper_ : collectorSleeper_);
}

// A write of the output may wait for as long as the reader of the file does not read: the main
// thread need not wait for it before it reads more input (writing, in collectBeforeWait).
void ParallelStage::writeOutput(const char* data, std::size_t size) {
    if (!collectsInLine_) {
        const Board::Lock held = board_.lock();
        Collecting& collecting = collecting_(held);
        collecting.writing = true;
        if (collecting.flushThrough != kNoBatch) {
            ++collecting.changes;
            Board::wake(held, mainSleeper_);
        }
    }
    // After a failed write the chain's output passes everything over; the first failure tells
    // the run's stop, which ends a read of the input that waits.
    output_->write(data, size);
    if (!collectsInLine_) {
        const Board::Lock held = board_.lock();
        collecting_(held).writing = false;
    }
}

bool ParallelStage::passStream(Slot& s, Stream& stream, std::size_t ready, bool full, bool partly, bool output) {
    if (!partly && !full) return false;
    bool moved = false;
    if (ready > stream.taken) {
        const char* data = stream.data + stream.taken;
        const std::size_t size = ready - stream.taken;
        if (output)
            writeOutput(data, size);
        else
            console_->relay({data, size});
        stream.passed += size;
        stream.taken = ready;
        moved = true;
    }
    if (full) {
        stream.taken = 0;
        const Board::Lock held = board_.lock();
        BatchPlace::State& state = s.state(held);
        s.move(held, output ? Phase::outputFull : Phase::consoleFull, Phase::converting);
        (output ? state.outReady : state.consoleReady) = 0;
        Board::wake(held, workers_[s.worker]->sleeper);
        moved = true;
    }
    return moved;
}

void ParallelStage::retire(Slot& s, std::int64_t finalEntry) {
    lastFinal_ = finalEntry;
    if (progress_) progress_->tell(lastFinal_);
    const Board::Lock held = board_.lock();
    Collecting& collecting = collecting_(held);
    shareRoom(collecting, s.size, s.out.passed, s.console.passed);
    s.move(held, Phase::converted, Phase::free);
    ++collecting.oldest;
    ++collecting.changes;
    Board::wake(held, mainSleeper_);
}

// Looks at the oldest batch on the board, then passes its bytes on without holding it: the bytes
// made ready stay as they are until their stream is handed back. With a flush asked for, every
// batch's output goes as it comes, and once the last one asked for is retired, or waits at its
// end with all it made passed on, the console is flushed and the main thread told.
bool ParallelStage::collectStep() {
    bool moved = false;
    for (;;) {
        std::uint64_t seq, through;
        const BatchPlace::State look = [&] {
            const Board::Lock held = board_.lock();
            const Collecting& collecting = collecting_(held);
            seq = collecting.oldest;
            through = collecting.flushThrough;
            return slot(seq).state(held);
        }();
        const bool flushing = through != kNoBatch;
        const bool flushDue = flushing && (seq > through || (seq == through && look.phase == Phase::atEnd));
        if (look.phase != Phase::free && look.phase != Phase::filling) {
            Slot& s = slot(seq);
            const bool converted = look.phase == Phase::converted;
            moved |= passStream(s, s.out, look.outReady, look.phase == Phase::outputFull, converted || flushing, true);
            moved |= passStream(s, s.console, look.consoleReady, look.phase == Phase::consoleFull, true, false);
            if (converted) {
                retire(s, look.finalEntry);
                moved = true;
                continue;
            }
        }
        if (!flushDue) return moved;
        console_->flush();
        const Board::Lock held = board_.lock();
        Collecting& collecting = collecting_(held);
        collecting.flushed = through;
        // The main thread may have asked for a later batch since the look.
        if (collecting.flushThrough == through) collecting.flushThrough = kNoBatch;
        ++collecting.changes;
        Board::wake(held, mainSleeper_);
        return true;
    }
}

// The collecting thread: it looks again whenever something on the board changed, until the
// main thread closes it once every batch is retired.
void ParallelStage::collectOut() {
    for (;;) {
        std::uint64_t seen;
        {
            const Board::Lock held = board_.lock();
            seen = collecting_(held).changes;
        }
        if (collectStep()) continue;
        Board::Lock held = board_.lock();
        const Collecting& collecting = collecting_(held);
        board_.await(held, collectorSleeper_, [&] { return collecting.changes != seen || collecting.closing; });
        if (collecting.closing && collecting.changes == seen) return;
    }
}

void ParallelStage::startCollector() {
    output_ = &chain_->outputBytes();
    collectsInLine_ = true;
    if (progress_) progress_->drawWhenTold();
    if (!chain_->mayStartThreads()) return;
    collectsInLine_ = false;
    try {
        collector_ = std::thread([this] { collectOut(); });
    } catch (const std::exception&) {  // a process or memory limit
        collectsInLine_ = true;
    }
}

// Once every batch is retired, nothing of the batches' memory is read any more.
void ParallelStage::stopCollector() {
    if (!collector_.joinable()) return;
    {
        const Board::Lock held = board_.lock();
        collecting_(held).closing = true;
        Board::wake(held, collectorSleeper_);
    }
    collector_.join();
}

// The batches to come are made to fit their places' room as the one just retired used it: the
// room split between the output and the messages in proportion to what it wrote of each (a 32nd
// of the room at the least for either), and the batch as large as fills seven eighths of the room
// at the same rate. A clean run writes its output and few messages, a run of skipped lines or
// one with the echo mostly messages, and each keeps to its kind for long; where a batch writes
// more than its part, its converter waits for the collector to pass it on, as it always may.
void ParallelStage::shareRoom(Collecting& collecting, std::size_t input, std::size_t output, std::size_t console) {
    const std::size_t written = output + console;
    if (written == 0) return;
    const std::size_t least = std::max<std::size_t>(64, roomBytes_ / 32);
    collecting.split =
        std::clamp(static_cast<std::size_t>(std::uint64_t{roomBytes_} * output / written), least, roomBytes_ - least);
    if (input == 0) return;
    const std::uint64_t fits = std::uint64_t{roomBytes_ - roomBytes_ / 8} * input / written;
    collecting.batchTarget = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(fits, std::max<std::size_t>(1, shape_.batchBytes / 16), shape_.batchBytes));
}

// Everything the lines handed over make is written before the main thread waits for more input.
void ParallelStage::collectBeforeWait() {
    const std::uint64_t last = next_ - 1;
    {
        const Board::Lock held = board_.lock();
        Collecting& collecting = collecting_(held);
        if (collecting.flushed == last) return;  // nothing handed over since
        collecting.flushThrough = last;
        ++collecting.changes;
        Board::wake(held, collectorSleeper_);
    }
    waitUntil([&](const Board::Lock& held) {
        const Collecting& collecting = collecting_(held);
        return collecting.flushed == last || collecting.writing;
    });
}

void ParallelStage::collectAll() {
    waitUntil([&](const Board::Lock& held) { return collecting_(held).oldest == next_; });
    stop();
    stopCollector();
}

}  // namespace frame
