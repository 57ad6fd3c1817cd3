#include "frame/progress.h"

#include <algorithm>
#include <cstring>

#include "frame/files.h"

namespace frame {

namespace {

// `value` (at least 0) in decimal, zero-padded to `minDigits`.
char* appendNumber(char* out, std::int64_t value, int minDigits = 1) {
    char digits[20];
    int n = 0;
    std::uint64_t v = static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0));
    do digits[n++] = static_cast<char>('0' + v % 10);
    while ((v /= 10) > 0 || n < minDigits);
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* append(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// A count of bytes in decimal units with one decimal below a thousand of them ("999.9 kB",
// "1.0 MB"), cut rather than rounded, so that a unit is shown only once it is reached; plain bytes
// below 1000.
char* appendSize(char* out, std::int64_t bytes) {
    if (bytes < 1000) return append(appendNumber(out, bytes), " B");
    static constexpr std::string_view kUnits[] = {" kB", " MB", " GB", " TB", " PB", " EB"};
    std::int64_t unit = 1000;
    std::size_t u = 0;
    while (bytes / unit >= 1000 && u + 1 < std::size(kUnits)) unit *= 1000, ++u;
    const std::int64_t tenths = bytes / (unit / 10);
    out = appendNumber(out, tenths / 10);
    *out++ = '.';
    *out++ = static_cast<char>('0' + tenths % 10);
    return append(out, kUnits[u]);
}

// "m:ss", or "h:mm:ss" from an hour on.
char* appendDuration(char* out, std::int64_t seconds) {
    if (seconds >= 3600) {
        out = appendNumber(out, seconds / 3600);
        *out++ = ':';
        out = appendNumber(out, seconds / 60 % 60, 2);
    } else {
        out = appendNumber(out, seconds / 60);
    }
    *out++ = ':';
    return appendNumber(out, seconds % 60, 2);
}

}  // namespace

std::string_view formatProgress(char (&buffer)[kProgressCapacity], const ProgressState& state, int columns) {
    // Quotients held to what a number of the line can show: a rate below 9 EB/s, a time left below
    // a million hours. With every number at its largest the line takes about 100 bytes.
    constexpr double kLargest = 9e18, kLongest = 3.6e9;
    char* out = buffer;
    out = appendNumber(out, state.entries);
    out = append(out, " positions, ");
    out = appendSize(out, state.bytes);
    out = append(out, " read at ");
    const double seconds = static_cast<double>(std::max<std::int64_t>(state.elapsedMs, 1)) / 1000.0;
    out = appendSize(out, static_cast<std::int64_t>(std::min(static_cast<double>(state.bytes) / seconds, kLargest)));
    out = append(out, "/s");
    if (state.totalBytes > 0) {
        const double done = static_cast<double>(state.bytes) / static_cast<double>(state.totalBytes);
        out = append(out, ", ");
        out = appendNumber(out, static_cast<std::int64_t>(std::min(done, 1.0) * 100.0));
        out = append(out, "% done");
        if (state.bytes > 0) {
            const double left = static_cast<double>(std::max<std::int64_t>(state.totalBytes - state.bytes, 0)) *
                                seconds / static_cast<double>(state.bytes);
            out = append(out, ", ");
            out = appendDuration(out, static_cast<std::int64_t>(std::min(left, kLongest) + 0.5));
            out = append(out, " left");
        }
    }
    const std::size_t fits = static_cast<std::size_t>(std::max((columns > 0 ? columns : 80) - 1, 0));
    return {buffer, std::min(static_cast<std::size_t>(out - buffer), fits)};
}

char* StatusLineSink::blank(char* out) {
    *out++ = '\r';
    std::memset(out, ' ', shown_);
    out += shown_;
    *out++ = '\r';
    shown_ = 0;
    return out;
}

bool StatusLineSink::write(const char* data, std::size_t size) {
    if (shown_ == 0) return sink_.write(data, size);
    const std::size_t blanks = shown_ + 2;
    if (size > sizeof buffer_ - blanks) {
        const char* end = blank(buffer_);
        return sink_.write(buffer_, static_cast<std::size_t>(end - buffer_)) && sink_.write(data, size);
    }
    char* end = blank(buffer_);
    if (size > 0) std::memcpy(end, data, size);
    return sink_.write(buffer_, static_cast<std::size_t>(end - buffer_) + size);
}

void StatusLineSink::show(std::string_view line) {
    char* end = shown_ > 0 ? blank(buffer_) : buffer_;
    line = line.substr(0, kProgressCapacity);
    std::memcpy(end, line.data(), line.size());
    end += line.size();
    shown_ = line.size();
    // A console that cannot be written never changes a run: what did not reach it is let go.
    sink_.write(buffer_, static_cast<std::size_t>(end - buffer_));
}

void StatusLineSink::clear() {
    if (shown_ == 0) return;
    const char* end = blank(buffer_);
    sink_.write(buffer_, static_cast<std::size_t>(end - buffer_));
}

void ProgressMeter::advance(std::size_t bytes, Clock::time_point now) {
    state_.bytes += static_cast<std::int64_t>(bytes);
    // In the middle of a message (a print() that the next report() ends) the line waits for the
    // next read, a message's time later: drawn now, it would stand above the message's end.
    if (now < due_ || finished_ || console_.holdsText()) return;
    state_.entries = entries_ ? *entries_ : 0;
    state_.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
    char buffer[kProgressCapacity];
    line_.show(formatProgress(buffer, state_, terminalColumns(consoleFd_)));
    due_ = now + kRedrawn;
}

void ProgressMeter::finish() {
    finished_ = true;
    line_.clear();
}

}  // namespace frame
