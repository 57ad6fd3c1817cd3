#include "frame/console/progress.h"

#include <algorithm>
#include <cstring>

#include "frame/os/terminal.h"
#include "frame/text/decimal.h"

namespace frame {

namespace {

// `value` in decimal, zero-padded to `minDigits`; below 0 (a clock that went back) as 0.
char* appendNumber(char* out, std::int64_t value, int minDigits = 1) {
    return appendDecimal(out, std::max<std::int64_t>(value, 0), minDigits);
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

namespace {

// The parts of the line, each with its ", " or " " in front but the first, in the order shown.
enum Part { kEntries, kRead, kRate, kDone, kLeft, kParts };

// The line with the parts of `shown`, at `out`; returns the end.
char* appendParts(char* out, const ProgressState& state, const bool (&shown)[kParts]) {
    // Quotients held to what a number of the line can show: a rate below 9 EB/s, a time left below
    // a million hours. With every number at its largest the line takes about 100 bytes.
    constexpr double kLargest = 9e18, kLongest = 3.6e9;
    const double seconds = static_cast<double>(std::max<std::int64_t>(state.elapsedMs, 1)) / 1000.0;
    out = append(appendNumber(out, state.entries), " positions");
    if (shown[kRead]) out = append(appendSize(append(out, ", "), state.bytes), " read");
    if (shown[kRate]) {
        out = append(out, shown[kRead] ? " at " : ", ");
        const double rate = std::min(static_cast<double>(state.bytes) / seconds, kLargest);
        out = append(appendSize(out, static_cast<std::int64_t>(rate)), "/s");
    }
    if (shown[kDone]) {
        const double done = static_cast<double>(state.bytes) / static_cast<double>(state.totalBytes);
        out = append(appendNumber(append(out, ", "), static_cast<std::int64_t>(std::min(done, 1.0) * 100.0)), "% done");
    }
    if (shown[kLeft]) {
        const double left = static_cast<double>(std::max<std::int64_t>(state.totalBytes - state.bytes, 0)) * seconds /
                            static_cast<double>(state.bytes);
        const auto rounded = static_cast<std::int64_t>(std::min(left, kLongest) + 0.5);
        out = append(appendDuration(append(out, ", "), rounded), " left");
    }
    return out;
}

}  // namespace

std::string_view formatProgress(char (&buffer)[kProgressCapacity], const ProgressState& state, int columns) {
    const std::size_t fits = static_cast<std::size_t>(std::max((columns > 0 ? columns : 80) - 1, 0));
    const bool sized = state.totalBytes > 0;
    bool shown[kParts] = {true, true, true, sized, sized && state.bytes > 0};
    // Where the terminal is too narrow for the whole line, the parts go one by one, the least telling
    // first: the rate, then the bytes read, then the time left, then the share done.
    for (const Part dropped : {kRate, kRead, kLeft, kDone}) {
        const std::size_t length = static_cast<std::size_t>(appendParts(buffer, state, shown) - buffer);
        if (length <= fits) return {buffer, length};
        shown[dropped] = false;
    }
    // Not even the count fits: cut, so that the line never wraps.
    const std::size_t length = static_cast<std::size_t>(appendParts(buffer, state, shown) - buffer);
    return {buffer, std::min(length, fits)};
}

// Room for what blank() writes besides the line's width: a carriage return and at most 28 bytes of
// escapes.
constexpr std::size_t kLongestEscape = 32;

char* StatusLineSink::blank(char* out) {
    *out++ = '\r';
    if constexpr (kTerminalEscapes) {
        const int columns = fd_ >= 0 ? terminalColumns(fd_) : 0;
        if (columns > 0 && shown_ > static_cast<std::size_t>(columns)) {
            // The cursor stands on the last of the rows the line now spans: up to the first, and
            // everything from there to the end of the screen blanked, which holds nothing but the line.
            const auto rowsAbove = static_cast<std::int64_t>((shown_ - 1) / static_cast<std::size_t>(columns));
            out = append(append(appendNumber(append(out, "\033["), rowsAbove), "A"), "\033[J");
            shown_ = 0;
            return out;
        }
    }
    std::memset(out, ' ', shown_);
    out += shown_;
    *out++ = '\r';
    shown_ = 0;
    return out;
}

bool StatusLineSink::write(const char* data, std::size_t size) {
    if (shown_ == 0) return sink_.write(data, size);
    const std::size_t blanks = shown_ + kLongestEscape;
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
    if (continues_ && continues_->load(std::memory_order_relaxed) != continuesSeen_) {
        continuesSeen_ = continues_->load(std::memory_order_relaxed);
        stopped_ += now - lastRead_;
    }
    lastRead_ = now;
    // In the middle of a message (a print() that the next report() ends) the line waits for the
    // next read, a message's time later: drawn now, it would stand above the message's end.
    if (now < due_ || finished_ || console_.holdsText()) return;
    state_.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_ - stopped_).count();
    char buffer[kProgressCapacity];
    line_.show(formatProgress(buffer, state_, terminalColumns(consoleFd_)));
    due_ = now + kRedrawn;
}

void ProgressMeter::finish() {
    finished_ = true;
    line_.clear();
}

}  // namespace frame
