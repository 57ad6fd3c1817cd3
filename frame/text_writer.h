#pragma once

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
        if (text.empty()) return;  // an empty view may hold no pointer for memchr
        for (;;) {
            const void* lf = std::memchr(text.data(), '\n', text.size());
            if (!lf) {
                putRaw(text.data(), text.size());
                return;
            }
            const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
            putRaw(text.data(), n);
            putRaw("\r\n", 2);
            text.remove_prefix(n + 1);
        }
    }

    // A number in decimal, zero-padded on the left to at least `minDigits` digits ("%05d").
    void putNumber(std::int64_t value, int minDigits = 1);

    void flush();
    bool failed() const { return failed_; }

private:
    void putRaw(const char* data, std::size_t size) {
        if (size <= capacity_ - used_) {
            std::memcpy(buffer_.get() + used_, data, size);
            used_ += size;
        } else {
            putSlow(data, size);
        }
    }
    void putSlow(const char* data, std::size_t size);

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
