#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>

namespace frame {

// Writes `value` in decimal at `out`, zero-padded on the left to at least `minDigits` digits as
// "%05d" does (the sign, if any, in front of the zeros), and returns the end. At most 24 bytes
// beyond `minDigits` are written.
inline char* appendDecimal(char* out, std::int64_t value, int minDigits) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const char* first = digits;
    if (value < 0) *out++ = *first++;  // to_chars put the sign first
    const std::size_t n = static_cast<std::size_t>(result.ptr - first);
    for (std::size_t i = n; i < static_cast<std::size_t>(minDigits); ++i) *out++ = '0';
    std::memcpy(out, first, n);
    return out + n;
}

}  // namespace frame
