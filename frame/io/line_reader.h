#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "frame/io/buffer.h"
#include "frame/io/byte_stream.h"
#include "frame/io/line_input.h"
#include "frame/io/run_stop.h"
#include "frame/text/text_mode.h"

namespace frame {

class TextWriter;

// Told by a line reader each time it is about to read a new block from its source, on the thread
// that reads the lines: once a block, so that it costs nothing a line.
class BlockListener {
public:
    virtual void beforeBlock() = 0;

protected:
    ~BlockListener() = default;
};

// Reads the input one line at a time into the line buffer, with the text-mode rules applied
// to the raw bytes: CR LF reads as "\n", an LF alone ends a line as well, any other CR is an
// ordinary character, and the byte 0x1A ends the input. A line keeps its "\n"; a line longer
// than the buffer allows arrives in pieces (the 1999-character cut with the 2000-byte buffer).
//
// The bytes come in large blocks, one source read each. The line ends of a block are marked
// once, when it arrives, and a line that lies whole in the block is handed over where it stands,
// its terminating zero written behind it (and the byte there put back before the next line);
// only a line that runs across a block edge is gathered in the line buffer. Nothing is
// allocated after construction.
class LineReader final : public LineInput {
public:
    static constexpr std::size_t kLineCapacity = 2000;

    // Its buffers are allocated here, and only a reader that got them may be read (allocated()).
    explicit LineReader(ByteSource& source, std::size_t lineCapacity = kLineCapacity,
                        std::size_t blockSize = kBlockSize);
    // A reader of the runs of `spans` where they lie, none longer than `longestSpan`: it copies
    // only a line that runs across the end of one.
    LineReader(SpanSource& spans, std::size_t lineCapacity, std::size_t longestSpan);
    bool allocated() const { return line_ != nullptr; }

    // Starts over as a new reader on what its source gives from now on.
    void restart();

    // Stores the next line, zero-terminated, and returns true; returns false at the end of the
    // input or after a read error, and keeps doing so. Then the buffer still holds the last line
    // delivered (after a read error it holds a zero-terminated string).
    //
    // Nearly every line lies whole in the block, its line end marked: that one is handed over
    // inline, here. The rest (a line across the block edge, a line too long for the buffer, a
    // CR at the block's end, the end of the input) goes the long way, through readSlowly().
    bool readLine() override {
        if (restoreAt_ != kNoRestore) {
            block_[restoreAt_] = restoreByte_;
            restoreAt_ = kNoRestore;
        }
        const std::size_t lineEnd = findLineEnd(pos_, std::min(end_ - pos_, text_mode::longestPiece(lineCapacity_)));
        return lineEnd != kNoLineEnd ? deliverInBlock(lineEnd) : readSlowly();
    }

    bool readError() const { return readError_; }
    bool stopped() const override { return stopped_; }
    // For a span source at its end: whether the lines end in front of an entry, and whether they
    // end because the run was stopped (a line the stop cuts short is then not handed over).
    void setEnding(bool beforeEntry, bool stopped) {
        endsBeforeEntry_ = beforeEntry;
        stopped_ = stopped;
    }

    // Makes this the reader of a run's input: once `stop` says the run is stopped (a signal, or a
    // failed write of the output) it reads no further block, and a line that the stop cuts short
    // is not handed over. Looked at once a block, so that it costs nothing a line.
    void watchStops(const RunStop& stop) { stop_ = &stop; }
    // With a writer, what it holds is written out whenever the source is about to make a read
    // wait, whoever asked for the line (the frame's loop, or a converter reading on by itself).
    void writeBeforeWaiting(TextWriter* writer) { beforeWait_ = writer; }
    // With a listener, it is told before every read of a block (nullptr for none).
    void tellBeforeBlocks(BlockListener* listener) { beforeBlock_ = listener; }

    // True when the next readLine() would have to wait for input: the block holds no whole line
    // (nor a piece of the longest), the input goes on, and its source has nothing ready. Looked
    // at only near the block's end, so that it costs a compare a line.
    bool wouldWait() {
        if (end_ - pos_ >= text_mode::longestPiece(lineCapacity_) || sourceDone_) return false;
        return findLineEnd(pos_, end_ - pos_) == kNoLineEnd && source_ && source_->wouldWait();
    }

private:
    LineReader(ByteSource* source, SpanSource* spans, std::size_t lineCapacity, std::size_t blockSize,
               std::size_t ownBlockSize);

    static constexpr std::size_t kNoRestore = static_cast<std::size_t>(-1);
    static constexpr std::size_t kNoLineEnd = static_cast<std::size_t>(-1);

    bool readSlowly();
    void refill();
    void takeSpan(std::size_t kept);
    bool halted() const;
    // Notes that block bytes up to `upTo` are taken into the line; true when a zero byte was among them.
    bool takesZero(std::size_t upTo) {
        if (zeroAt_ >= upTo) return false;
        findZero(upTo);
        return true;
    }
    // Moves zeroAt_ to the first zero byte of the block at or after `from`, or to its end.
    void findZero(std::size_t from);
    bool deliver(std::size_t size, bool hasZero);
    bool deliverAt(const char* data, std::size_t size, bool hasZero) {
        lineData_ = data;
        storedSize_ = size;
        visibleSize_ = hasZero ? visiblePart(data, size) : size;
        return true;
    }
    static std::size_t visiblePart(const char* data, std::size_t size);
    // The line from pos_ to the line end at `lineEnd`, handed over where it stands in the block:
    // a CR LF folded in place, the zero behind it. Rather than copied into the line buffer: 19 ns
    // a line of EPD input against 25-27, 8.5-9.8 against 10.6-13.7 on quorlin's records
    // (micro_bench BM_ReadLineShaped*); quorlin's converter 1.13-1.28 times as long copying,
    // sevrak's even.
    bool deliverInBlock(std::size_t lineEnd) {
        char* p = block_ + pos_;
        const std::size_t k = lineEnd - pos_;
        pos_ = lineEnd + 1;
        const bool hasZero = takesZero(pos_);
        if (k > 0 && p[k - 1] == '\r') {
            p[k - 1] = '\n';
            p[k] = '\0';
            return deliverAt(p, k, hasZero);
        }
        if (pos_ < end_) restoreAt_ = pos_, restoreByte_ = p[k + 1];
        p[k + 1] = '\0';
        return deliverAt(p, k + 1, hasZero);
    }
    void markLineEnds();
    // The first line end in [from, from + count) of the block, or kNoLineEnd.
    std::size_t findLineEnd(std::size_t from, std::size_t count) const {
        const std::size_t stop = from + count;
        std::size_t word = from / 64;
        std::uint64_t bits = lineEnds_[word] & (~std::uint64_t{0} << (from % 64));
        for (;;) {
            if (bits) {
                const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                return at < stop ? at : kNoLineEnd;
            }
            if (++word * 64 >= stop) return kNoLineEnd;
            bits = lineEnds_[word];
        }
    }

    ByteSource* source_ = nullptr;
    SpanSource* spans_ = nullptr;
    std::size_t lineCapacity_;
    std::size_t blockSize_;
    Buffer<char> line_;
    Buffer<char> ownBlock_;
    char* block_ = nullptr;           // the own block, or the span being read
    Buffer<std::uint64_t> lineEnds_;  // a bit for every "\n" of the block
    std::size_t restoreAt_;           // where the terminator of a line in the block stands
    char restoreByte_ = 0;            // the byte it covers, the next line's first
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::size_t zeroAt_ = 0;   // the next zero byte in the block at or after pos_, or end_
    bool sourceDone_ = false;  // nothing more comes from the source (end, Ctrl-Z or error)
    bool finished_ = false;    // no more lines
    bool readError_ = false;
    bool stopped_ = false;  // the run was stopped: no more blocks, and no line cut short
    const RunStop* stop_ = nullptr;
    TextWriter* beforeWait_ = nullptr;
    BlockListener* beforeBlock_ = nullptr;
};

}  // namespace frame
