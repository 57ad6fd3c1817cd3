#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "frame/io/buffer.h"
#include "frame/io/byte_stream.h"

namespace frame {

// Text-mode output: every "\n" handed to it goes out as CR LF, nothing else changes and nothing
// is added at the end. Bytes gather in one buffer and reach the sink when it is full or on
// flush(). A failed sink write is remembered, not reported: it shows when the file is closed,
// and nothing is handed to the sink after it.
class TextWriter {
public:
    // Its buffer is allocated here, and only a writer that got it may be written to (allocated()).
    TextWriter(ByteSink& sink, std::size_t capacity);
    // Over the caller's buffer of `capacity` bytes (at least 16): nothing is allocated.
    TextWriter(ByteSink& sink, char* buffer, std::size_t capacity)
        : sink_(sink), capacity_(capacity), buffer_(buffer) {}

    // Text whose every "\n" is written as CR LF.
    void put(std::string_view text);
    // Bytes already in their output form, line ends as CR LF.
    void putBytes(std::string_view bytes) { putRaw(bytes.data(), bytes.size()); }

    // Room for `size` bytes written straight into the buffer, then handed back by commit();
    // null when the buffer is smaller than that.
    char* reserve(std::size_t size) {
        if (capacity_ - used_ < size) flush();
        return capacity_ - used_ >= size ? buffer_ + used_ : nullptr;
    }
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

    // A number in decimal, zero-padded on the left to at least `minDigits` digits ("%05d").
    void putNumber(std::int64_t value, int minDigits = 1);

    void flush();
    // Goes on in the caller's buffer of `capacity` bytes; what the old one held is the caller's.
    void redirect(char* buffer, std::size_t capacity) {
        buffer_ = buffer;
        capacity_ = capacity;
        used_ = 0;
    }
    // The bytes that wait in the buffer for the next write.
    std::size_t buffered() const { return used_; }
    bool failed() const { return failed_; }
    bool allocated() const { return buffer_ != nullptr; }

private:
    void putRaw(const char* data, std::size_t size) {
        if (size == 0) return;  // an empty view may hold no pointer for memcpy
        if (size <= capacity_ - used_) {
            std::memcpy(buffer_ + used_, data, size);
            used_ += size;
        } else {
            putSlow(data, size);
        }
    }
    void putSlow(const char* data, std::size_t size);

    ByteSink& sink_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    Buffer<char> owned_;
    char* buffer_;
    bool failed_ = false;
};

// One argument of a message: a number for "%d" or "%05d", a text for "%s".
struct FormatArg {
    FormatArg(std::int64_t n) : number(n), isNumber(true) {}
    FormatArg(int n) : number(n), isNumber(true) {}
    FormatArg(std::string_view s) : text(s) {}
    FormatArg(const char* s) : text(s) {}

    std::int64_t number = 0;
    std::string_view text;
    bool isNumber = false;
};

// Writes `format` with its "%d", "%05d" and "%s" conversions filled from `args` in order.
// The system's texts are kept exactly as they read, conversions included.
void putFormatted(TextWriter& out, std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace frame
