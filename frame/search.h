#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "frame/processor.h"

namespace frame {

// The three searches the converters cut fields with, over the visible text of a line: for a
// character, for the first of two characters, and for a text. Each returns the position found or
// npos, and finds nothing from a start at or past the end of the line.
//
// A line holds a dozen fields, each a few characters long, so a library call per search costs
// more than the search: where the processor has 16-byte compares (every x86-64) the searches run
// inline on them, never loading a byte outside the line; elsewhere they fall back to memchr.

inline constexpr std::size_t npos = std::string_view::npos;

namespace detail {

#ifdef FRAME_SSE2
// The first position from `from` on whose byte `matches` marks in its 16-byte compare.
template <typename Matches>
inline std::size_t findMarked(std::string_view line, std::size_t from, Matches matches) {
    const std::size_t size = line.size();
    const char* data = line.data();
    std::size_t i = from;
    for (; i + 16 <= size; i += 16) {
        const unsigned mask = matches(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
        if (mask) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
    if (i >= size) return npos;
    if (size >= 16) {
        // The rest, in the last 16 bytes of the line, with the bytes before `i` masked out.
        const std::size_t start = size - 16;
        const unsigned mask = matches(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + start))) &
                              (0xffffu << (i - start));
        return mask ? start + static_cast<std::size_t>(std::countr_zero(mask)) : npos;
    }
    return npos;  // shorter lines are searched by the callers' loops
}
#endif

}  // namespace detail

inline std::size_t findFirstOf(std::string_view line, char a, char b, std::size_t from = 0) {
    if (from >= line.size()) return npos;
#ifdef FRAME_SSE2
    if (line.size() >= 16) {
        const __m128i pa = _mm_set1_epi8(a), pb = _mm_set1_epi8(b);
        return detail::findMarked(line, from, [&](__m128i v) {
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, pa), _mm_cmpeq_epi8(v, pb))));
        });
    }
#endif
    for (std::size_t i = from; i < line.size(); ++i)
        if (line[i] == a || line[i] == b) return i;
    return npos;
}

inline std::size_t findChar(std::string_view line, char c, std::size_t from = 0) {
    if (from >= line.size()) return npos;
#ifdef FRAME_SSE2
    if (line.size() >= 16) {
        const __m128i pc = _mm_set1_epi8(c);
        return detail::findMarked(line, from, [&](__m128i v) {
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pc)));
        });
    }
    for (std::size_t i = from; i < line.size(); ++i)
        if (line[i] == c) return i;
    return npos;
#else
    return line.find(c, from);
#endif
}

// The first `count` places from `from` on that hold `a` or `b`, in order, stored in `at`;
// returns how many were found, fewer than `count` when the line ends first. One pass for the
// few consecutive fields of a line, where a search for each field would start over.
inline std::size_t findPlaces(std::string_view line, char a, char b, std::size_t from, std::size_t* at,
                              std::size_t count) {
    std::size_t found = 0;
    if (from >= line.size() || count == 0) return 0;
#ifdef FRAME_SSE2
    const std::size_t size = line.size();
    if (size >= 16) {
        const char* data = line.data();
        const __m128i pa = _mm_set1_epi8(a), pb = _mm_set1_epi8(b);
        const auto marks = [&](std::size_t start) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + start));
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, pa), _mm_cmpeq_epi8(v, pb))));
        };
        // Takes the marked places of one 16-byte piece; true once `count` are found.
        const auto take = [&](std::size_t start, unsigned mask) {
            for (; mask; mask &= mask - 1) {
                at[found++] = start + static_cast<std::size_t>(std::countr_zero(mask));
                if (found == count) return true;
            }
            return false;
        };
        std::size_t i = from;
        for (; i + 16 <= size; i += 16)
            if (take(i, marks(i))) return found;
        // The rest, in the last 16 bytes of the line, with the bytes before `i` masked out.
        if (i < size) take(size - 16, marks(size - 16) & (0xffffu << (i - (size - 16))));
        return found;
    }
#endif
    for (std::size_t i = from; i < line.size() && found < count; ++i)
        if (line[i] == a || line[i] == b) at[found++] = i;
    return found;
}

// `text` has at least two characters. The search runs on its second character, which in every
// key of this system is rarer in a line than the first (the "m" of "bm " against the bishops of
// a piece placement); the matches still come in order, so the first one found is the first.
inline std::size_t findText(std::string_view line, std::string_view text, std::size_t from = 0) {
    const std::size_t n = text.size();
    for (std::size_t i = from + 1; (i = findChar(line, text[1], i)) != npos; ++i) {
        const std::size_t start = i - 1;
        if (start + n > line.size()) return npos;
        if (line[start] != text[0]) continue;
        std::size_t k = 2;
        while (k < n && line[start + k] == text[k]) ++k;
        if (k == n) return start;
    }
    return npos;
}

}  // namespace frame
