#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace frame::text_mode {

// The bytes the text-mode layer turns on, for every stage that reads or writes text.

// Ends the input: neither it nor anything behind it is ever read.
inline constexpr char kCtrlZ = '\x1a';
// A line end as it goes out, to the output file and the console alike; a CR right before an LF
// is dropped on input, so that this pair reads as the single "\n".
inline constexpr std::string_view kCrLf = "\r\n";
// The UTF-8 byte-order mark, passed over at the very start of the input.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What a read of `size` bytes at `bytes` gives the input: the bytes before a Ctrl-Z, and whether
// one came, which ends the input. The one place a Ctrl-Z is looked for, by every stage that reads.
struct ReadBytes {
    std::size_t size;
    bool ended;
};
inline ReadBytes bytesOfInput(const char* bytes, std::size_t size) {
    if (const void* z = std::memchr(bytes, kCtrlZ, size))
        return {static_cast<std::size_t>(static_cast<const char*>(z) - bytes), true};
    return {size, false};
}

// How much of the `size` bytes of a line at `data` a converter sees: the text up to its first zero
// byte, where the line reader ends it. The batch cutter asks a line's bearing of the same text.
inline std::size_t visibleSize(const char* data, std::size_t size) {
    const void* zero = size > 0 ? std::memchr(data, '\0', size) : nullptr;
    return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - data) : size;
}

// The 1999-character cut: a line buffer of `capacity` bytes takes at most `capacity` - 1 characters
// of a line, its "\n" one of them; a longer line arrives in pieces of that many, each a line of its
// own to the converter, so that the line reader and the batch cutter see the same lines.
inline constexpr std::size_t longestPiece(std::size_t capacity) { return capacity - 1; }

// The last line of an input that has no "\n" reaches the converter when the input ends, but not
// when a read error or a stop cut it off: what was cut off is no line.
inline constexpr bool lastLineArrives(bool cutOff) { return !cutOff; }

}  // namespace frame::text_mode
