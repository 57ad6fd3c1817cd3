#include "frame/io/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "frame/io/text_writer.h"
#include "frame/text/line_ends.h"
#include "frame/text/search.h"
#include "frame/text/text_mode.h"

namespace frame {

namespace {
// Room behind the block for a line's terminator and for the 16-byte compares that mark the line ends.
constexpr std::size_t kBlockPadding = SpanSource::kSpanPadding;
}  // namespace

LineReader::LineReader(ByteSource& source, std::size_t lineCapacity, std::size_t blockSize)
    : LineReader(&source, nullptr, lineCapacity, std::max<std::size_t>(blockSize, 2),
                 std::max<std::size_t>(blockSize, 2)) {}

// A span and the CR kept back in front of it make a block one byte longer than the span; the own
// block holds only that byte at the end of the input.
LineReader::LineReader(SpanSource& spans, std::size_t lineCapacity, std::size_t longestSpan)
    : LineReader(nullptr, &spans, lineCapacity, longestSpan + 1, 0) {}

LineReader::LineReader(ByteSource* source, SpanSource* spans, std::size_t lineCapacity, std::size_t blockSize,
                       std::size_t ownBlockSize)
    : source_(source),
      spans_(spans),
      lineCapacity_(std::max<std::size_t>(lineCapacity, 2)),
      blockSize_(blockSize),
      line_(allocateCleared<char>(lineCapacity_)),
      ownBlock_(allocateCleared<char>(ownBlockSize + kBlockPadding)),
      block_(ownBlock_.get()),
      lineEnds_(allocateCleared<std::uint64_t>((blockSize_ + kBlockPadding) / 64 + 1)),
      restoreAt_(kNoRestore) {
    if (!block_ || !lineEnds_) line_.reset();
    if (line_) lineData_ = line_.get();
}

void LineReader::restart() {
    restoreAt_ = kNoRestore;
    pos_ = end_ = zeroAt_ = 0;
    block_ = ownBlock_.get();
    endsBeforeEntry_ = false;
    sourceDone_ = finished_ = readError_ = stopped_ = false;
    lineData_ = line_.get();
    storedSize_ = visibleSize_ = 0;
}

// 16-byte compares: the line reader takes 19 ns a line of EPD input against 27 with a memchr loop
// setting the bits and 84 with the portable byte loop (micro_bench BM_ReadLineShaped*); quorlin's
// converter takes 1.14-1.41 times as long with the memchr loop.
void LineReader::markLineEnds() {
    const char* block = block_;
    const std::size_t words = (end_ + 63) / 64;
    for (std::size_t w = 0; w < words; ++w) lineEnds_[w] = lineEndMask64(block + w * 64);
    // Bytes behind the end of the block are no line ends.
    if (end_ % 64) lineEnds_[words - 1] &= ~std::uint64_t{0} >> (64 - end_ % 64);
}

void LineReader::refill() {
    // At most one byte is left over: a CR that waits to see whether an LF follows it.
    const std::size_t kept = end_ - pos_;
    if (spans_) return takeSpan(kept);
    std::memmove(block_, block_ + pos_, kept);
    pos_ = 0;
    end_ = kept;
    if (halted()) {
        stopped_ = sourceDone_ = true;
        markLineEnds();
        return;
    }
    if (beforeWait_ && source_->wouldWait()) beforeWait_->flush();
    if (beforeBlock_) beforeBlock_->beforeBlock();
    const std::ptrdiff_t got = source_->read(block_ + kept, blockSize_ - kept);
    if (got <= 0) {
        stopped_ = halted();  // a read that the stop ended is no error, and ends no line
        readError_ = got < 0 && !stopped_;
        sourceDone_ = true;
        markLineEnds();  // the byte kept back has moved to the front
        return;
    }
    const text_mode::ReadBytes fresh = text_mode::bytesOfInput(block_ + kept, static_cast<std::size_t>(got));
    end_ = kept + fresh.size;
    if (fresh.ended) sourceDone_ = true;  // nothing behind a Ctrl-Z is ever read
    markLineEnds();
    // Zero bytes are looked for once a block, so that lines without one need no search.
    findZero(0);
}

// The next span becomes the block, where it lies, behind the CR kept back from the one before.
void LineReader::takeSpan(std::size_t kept) {
    const char keptByte = kept ? block_[pos_] : '\0';  // before the span before is given back
    const SpanSource::Span span = spans_->nextSpan();
    pos_ = 0;
    if (span.size <= 0) {
        readError_ = span.size < 0;
        sourceDone_ = true;
        block_ = ownBlock_.get();  // the kept byte, if any, in front
        block_[0] = keptByte;
        end_ = kept;
        markLineEnds();
        return;
    }
    block_ = span.data - kept;
    if (kept) block_[0] = keptByte;
    end_ = kept + static_cast<std::size_t>(span.size);
    markLineEnds();
    findZero(0);
}

bool LineReader::halted() const { return stop_ && stop_->stopped(); }

void LineReader::findZero(std::size_t from) {
    const void* zero = std::memchr(block_ + from, '\0', end_ - from);
    zeroAt_ = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - block_) : end_;
}

std::size_t LineReader::visiblePart(const char* data, std::size_t size) { return text_mode::visibleSize(data, size); }

bool LineReader::deliver(std::size_t size, bool hasZero) {
    line_[size] = '\0';
    return deliverAt(line_.get(), size, hasZero);
}

bool LineReader::readSlowly() {
    if (finished_) return false;
    const std::size_t limit = text_mode::longestPiece(lineCapacity_);
    std::size_t stored = 0;
    bool hasZero = false;
    char* line = line_.get();
    for (;;) {
        std::size_t avail = end_ - pos_;
        char* p = block_ + pos_;  // a refill may have moved the block to the next span
        if (!sourceDone_ && (avail == 0 || (avail == 1 && *p == '\r'))) {
            refill();
            continue;
        }
        if (avail == 0) break;

        const std::size_t room = limit - stored;
        // One byte past the room, since a CR LF that ends there still fits as its "\n".
        if (const std::size_t hit = findLineEnd(pos_, std::min(avail, room + 1)); hit != kNoLineEnd) {
            const std::size_t k = hit - pos_;
            const bool crlf = k > 0 && p[k - 1] == '\r';
            const std::size_t copy = crlf ? k - 1 : k;
            if (copy + 1 <= room && stored == 0) return deliverInBlock(hit);
            if (copy + 1 <= room) {
                std::memcpy(line + stored, p, copy);
                stored += copy;
                line[stored++] = '\n';
                pos_ += k + 1;
                hasZero |= takesZero(pos_);
                return deliver(stored, hasZero);
            }
        }
        std::size_t take = std::min(avail, room);
        // A CR at the end of what is there may be the first half of a CR LF: keep it back.
        if (take == avail && !sourceDone_ && p[take - 1] == '\r') --take;
        std::memcpy(line + stored, p, take);
        stored += take;
        pos_ += take;
        hasZero |= takesZero(pos_);
        if (stored == limit) return deliver(stored, hasZero);
    }
    // A last line without "\n".
    if (stored > 0 && text_mode::lastLineArrives(readError_ || stopped_)) return deliver(stored, hasZero);
    // The line in progress at a read error or a stop is not delivered; the buffer stays terminated.
    if (stored > 0) deliver(stored, hasZero);
    finished_ = true;
    return false;
}

}  // namespace frame
