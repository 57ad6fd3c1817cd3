#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace frame {

// The three searches the converters cut fields with, over the visible text of a line: for a
// character, for the first of two characters, and for a text. Each returns the position found or
// npos, and finds nothing from a start at or past the end of the line.

inline constexpr std::size_t npos = std::string_view::npos;

inline std::size_t findChar(std::string_view line, char c, std::size_t from = 0) {
    if (from >= line.size()) return npos;
    const void* hit = std::memchr(line.data() + from, c, line.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - line.data()) : npos;
}

// For the short stretches it is used on (a field end, a move), a loop is cheapest.
inline std::size_t findFirstOf(std::string_view line, char a, char b, std::size_t from = 0) {
    for (std::size_t i = from; i < line.size(); ++i)
        if (line[i] == a || line[i] == b) return i;
    return npos;
}

// `text` has at least two characters. The search runs on its second character, which in every
// key of this system is rarer in a line than the first (the "m" of "bm " against the bishops of
// a piece placement); the matches still come in order, so the first one found is the first.
inline std::size_t findText(std::string_view line, std::string_view text, std::size_t from = 0) {
    const std::size_t n = text.size();
    for (std::size_t i = from + 1; (i = findChar(line, text[1], i)) != npos; ++i) {
        const std::size_t start = i - 1;
        if (line.size() - start < n) return npos;
        if (line[start] != text[0]) continue;
        std::size_t k = 2;
        while (k < n && line[start + k] == text[k]) ++k;
        if (k == n) return start;
    }
    return npos;
}

}  // namespace frame
