#include "frame/batches/parallel_stage.h"

#include <algorithm>
#include <exception>

namespace frame {

// The collecting: what the batches' converters made, passed on in input order (the output to the
// writing thread, the messages to the console), and the batches retired.

template <typename PassOn, typename Release>
bool ParallelStage::passStream(Slot& s, Stream& stream, StreamLook look, bool partly, PassOn passOnBytes,
                               Release release) {
    if (!partly && !look.full) return false;
    bool moved = false;
    if (look.published > stream.taken) {
        passOnBytes(std::string_view(stream.data + stream.taken, look.published - stream.taken));
        stream.passed += look.published - stream.taken;
        stream.taken = look.published;
        moved = true;
    }
    if (look.full) {
        release();
        stream.taken = 0;
        const Board::Lock held = board_.lock();
        stream.published(held) = 0;
        stream.full(held) = false;
        Board::wake(held, workers_[s.worker]->sleeper);
        moved = true;
    }
    return moved;
}

void ParallelStage::lend(Slot& s, std::string_view bytes) {
    if (!writer_.joinable()) {
        output_->write(bytes.data(), bytes.size());  // after a failed write it writes nothing
        const Board::Lock held = board_.lock();
        Pieces& pieces = pieces_(held);
        s.lent = lastLent_ = pieces.written = ++pieces.lent;
        return;
    }
    Board::Lock held = board_.lock();
    Pieces& pieces = pieces_(held);
    if (pieces.lent - pieces.written == kPieces) {
        pieces.awaited = pieces.lent + 1 - kPieces;
        board_.await(held, mainSleeper_, [&] { return pieces.lent - pieces.written < kPieces; });
        pieces.awaited = 0;
    }
    pieces.ring[pieces.lent % kPieces] = {bytes.data(), bytes.size()};
    s.lent = lastLent_ = ++pieces.lent;
    Board::wake(held, writerSleeper_);
}

void ParallelStage::awaitWritten(std::uint64_t ticket) {
    Board::Lock held = board_.lock();
    Pieces& pieces = pieces_(held);
    if (pieces.written >= ticket) return;
    pieces.awaited = ticket;
    board_.await(held, mainSleeper_, [&] { return pieces.written >= ticket; });
    pieces.awaited = 0;
}

// The writing thread writes the pieces in turn through the chain's output, which passes over
// everything after a failed write and tells the run's stop of the first (which ends a read of the
// input that waits).
void ParallelStage::writeOut() {
    for (;;) {
        Piece piece;
        {
            Board::Lock held = board_.lock();
            Pieces& pieces = pieces_(held);
            board_.await(held, writerSleeper_, [&] { return pieces.lent != pieces.written || pieces.closing; });
            if (pieces.lent == pieces.written) return;
            piece = pieces.ring[pieces.written % kPieces];
        }
        output_->write(piece.data, piece.size);
        {
            const Board::Lock held = board_.lock();
            Pieces& pieces = pieces_(held);
            ++pieces.written;
            if (pieces.awaited != 0 && pieces.written >= pieces.awaited) {
                ++changes_(held);
                Board::wake(held, mainSleeper_);
            }
        }
    }
}

// Where the input may wait beyond a cancel the output is written in line, on the main thread, so
// that a failed write is known before the next read; likewise where no thread can be had.
void ParallelStage::startWriter() {
    output_ = &chain_->outputBytes();
    if (!chain_->mayStartThreads()) return;
    try {
        writer_ = std::thread([this] { writeOut(); });
    } catch (const std::exception&) {  // a process or memory limit
    }
}

// Once every piece is written, nothing of the batches' memory is written any more.
void ParallelStage::stopWriter() {
    awaitWritten(lastLent_);
    if (!writer_.joinable()) return;
    {
        const Board::Lock held = board_.lock();
        pieces_(held).closing = true;
        Board::wake(held, writerSleeper_);
    }
    writer_.join();
}

// The main thread looks at the oldest batch on the board, then passes its bytes on without it:
// the bytes published stay as they are until it hands their stream back.
bool ParallelStage::passOn() {
    bool moved = false;
    while (oldest_ < next_) {
        Slot& s = slot(oldest_);
        bool done;
        std::int64_t finalEntry;
        StreamLook out, console;
        {
            const Board::Lock held = board_.lock();
            done = s.done(held);
            finalEntry = s.finalEntry(held);
            out = {s.out.published(held), s.out.full(held)};
            console = {s.console.published(held), s.console.full(held)};
        }
        // The output goes to the writing side where it stands, in one piece a batch where it can.
        moved |= passStream(
            s, s.out, out, done || streaming_, [&](std::string_view bytes) { lend(s, bytes); },
            [&] { awaitWritten(s.lent); });
        moved |= passStream(
            s, s.console, console, true, [&](std::string_view bytes) { console_->relay(bytes); }, [] {});
        if (!done) break;
        shareRoom(s.size, s.out.passed, s.console.passed);
        lastFinal_ = finalEntry;
        if (progress_) progress_->tell(lastFinal_);
        ++oldest_;
        const Board::Lock held = board_.lock();
        watched_(held) = oldest_;
        moved = true;
    }
    return moved;
}

// The batches to come are made to fit their places' room as the one just retired used it: the
// room split between the output and the messages in proportion to what it wrote of each (a 32nd
// of the room at the least for either), and the batch as large as fills seven eighths of the room
// at the same rate. A clean run writes its output and few messages, a run of skipped lines or
// one with the echo mostly messages, and each keeps to its kind for long; where a batch writes
// more than its part, its converter waits for the main thread to pass it on, as it always may.
void ParallelStage::shareRoom(std::size_t input, std::size_t output, std::size_t console) {
    const std::size_t written = output + console;
    if (written == 0) return;
    const std::size_t least = std::max<std::size_t>(64, roomBytes_ / 32);
    split_ =
        std::clamp(static_cast<std::size_t>(std::uint64_t{roomBytes_} * output / written), least, roomBytes_ - least);
    if (input == 0) return;
    const std::uint64_t fits = std::uint64_t{roomBytes_ - roomBytes_ / 8} * input / written;
    batchTarget_ = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(fits, std::max<std::size_t>(1, shape_.batchBytes / 16), shape_.batchBytes));
}

// Nothing more can reach the file, or the run was stopped: it stops reading at the start of the
// next entry, as on one thread. After a failed write it reads on to there only while the input
// has its bytes ready and a batch's room lasts (an endless input or an idle pipe must not keep
// it); once stopped, not at all.

void ParallelStage::collectBeforeWait() {
    const std::uint64_t last = next_ - 1;
    streaming_ = true;
    passOnUntil([&](const Board::Lock& held) { return oldest_ > last || (oldest_ == last && slot(last).atEnd(held)); });
    streaming_ = false;
    console_->flush();
}

// The end of the input, or of the run after a failed write of the output: the last batch handed
// over. A last line without its line end begins an entry or not; behind a read error the reader
// never hands it over, so it begins nothing and the converter before reads on into it.

void ParallelStage::collectAll() {
    passOnUntil([&](const Board::Lock&) { return oldest_ == next_; });
    stop();
    stopWriter();
}

}  // namespace frame
