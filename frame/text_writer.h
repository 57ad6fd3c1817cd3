#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "frame/byte_stream.h"

namespace frame {

// Text-mode output: every "\n" handed to it goes out as CR LF, nothing else changes and nothing
// is added at the end. Bytes gather in one buffer and reach the sink when it is full or on
// flush(). A failed sink write is remembered, not reported: it shows when the file is closed.
class TextWriter {
public:
    TextWriter(ByteSink& sink, std::size_t capacity);

    void put(std::string_view text) {
        // Most pieces are short: a plain loop beats a memchr call for each of them. Room for
        // twice the text covers a CR for every character.
        if (text.size() <= kShortPiece && 2 * text.size() <= capacity_ - used_) {
            char* out = buffer_.get() + used_;
            for (const char c : text) {
                if (c == '\n') *out++ = '\r';
                *out++ = c;
            }
            used_ = static_cast<std::size_t>(out - buffer_.get());
            return;
        }
        putSlowText(text);
    }

    // Text that holds no line end, such as a value cut from a line in front of its terminator
    // or a tag without its "\n": copied as it stands, without looking for one.
    void putPlain(std::string_view text) {
        assert(text.empty() || std::memchr(text.data(), '\n', text.size()) == nullptr);
        putRaw(text.data(), text.size());
    }
    // Bytes already in their output form, line ends as CR LF.
    void putBytes(std::string_view bytes) { putRaw(bytes.data(), bytes.size()); }
    // The line end "\n", written as CR LF.
    void endLine() { putRaw("\r\n", 2); }

    // Room for `size` bytes written straight into the buffer, then handed back by commit();
    // null when the buffer is smaller than that.
    char* reserve(std::size_t size) {
        if (capacity_ - used_ < size) flush();
        return capacity_ - used_ >= size ? buffer_.get() + used_ : nullptr;
    }
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }

    // A number in decimal, zero-padded on the left to at least `minDigits` digits ("%05d").
    void putNumber(std::int64_t value, int minDigits = 1);

    void flush();
    bool failed() const { return failed_; }

private:
    void putRaw(const char* data, std::size_t size) {
        if (size == 0) return;  // an empty view may hold no pointer for memcpy
        if (size <= capacity_ - used_) {
            std::memcpy(buffer_.get() + used_, data, size);
            used_ += size;
        } else {
            putSlow(data, size);
        }
    }
    void putSlow(const char* data, std::size_t size);
    void putSlowText(std::string_view text);

    static constexpr std::size_t kShortPiece = 128;

    ByteSink& sink_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::unique_ptr<char[]> buffer_;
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
