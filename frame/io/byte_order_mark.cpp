/*
 * Passes a source's bytes on without a leading byte-order mark. The first read goes to
 * readStart(), which settles a long enough start in the caller's buffer and gathers a shorter one
 * in head_. Later reads serve head_ before they turn to the source.
 */
#include "frame/io/byte_order_mark.h"

#include <algorithm>
#include <cstring>

#include "frame/text/text_mode.h"

namespace frame {

namespace {
bool startsLikeMark(const char* bytes, std::size_t size) {
    return std::memcmp(bytes, text_mode::kByteOrderMark.data(), std::min(size, text_mode::kByteOrderMark.size())) == 0;
}
}  // namespace

std::ptrdiff_t ByteOrderMarkSkip::read(char* data, std::size_t size) {
    if (!started_) {
        started_ = true;
        return readStart(data, size);
    }
    if (headServed_ < headSize_) {
        const std::size_t n = std::min(size, headSize_ - headServed_);
        std::memcpy(data, head_ + headServed_, n);
        headServed_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    // An end or error met while gathering is reported only after the held bytes, and again on
    // every later read.
    if (headEnd_ <= 0) return headEnd_;
    return source_.read(data, size);
}

std::ptrdiff_t ByteOrderMarkSkip::readStart(char* data, std::size_t size) {
    const std::size_t markSize = text_mode::kByteOrderMark.size();
    const std::ptrdiff_t got = source_.read(data, size);
    if (got <= 0 || !startsLikeMark(data, static_cast<std::size_t>(got))) return got;
    const std::size_t n = static_cast<std::size_t>(got);
    if (n >= markSize) {
        std::memmove(data, data + markSize, n - markSize);
        // When the mark was all that came, returning 0 would signal the end of the input, so the
        // source is read again.
        return n > markSize ? static_cast<std::ptrdiff_t>(n - markSize) : read(data, size);
    }
    // Fewer bytes than the mark, all of them like it: gather the rest while they match.
    std::memcpy(head_, data, n);
    headSize_ = n;
    while (headSize_ < markSize && startsLikeMark(head_, headSize_)) {
        const std::ptrdiff_t more = source_.read(head_ + headSize_, markSize - headSize_);
        if (more <= 0) {
            headEnd_ = more;
            break;
        }
        headSize_ += static_cast<std::size_t>(more);
    }
    // A complete mark is dropped by emptying the head; EF followed by BB 41 fails the compare, and
    // all three bytes are served as text.
    if (headSize_ == markSize && startsLikeMark(head_, markSize)) headSize_ = 0;
    return read(data, size);
}

}  // namespace frame
