#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "frame/text/processor.h"

namespace frame {

// The three searches the converters cut fields with, over the visible text of a line: for a
// character, for the first of two characters, and for a text. Each returns the position found or
// npos, and finds nothing from a start at or past the end of the line.
//
// A line holds a dozen fields, each a few characters long, so a library call per search costs
// more than the search: where the processor has 16-byte compares (every x86-64) the searches run
// inline on them, never loading a byte outside the line; elsewhere they fall back to memchr.
// With the portable searches instead, sevrak's converter takes 1.3-1.4 times as long and
// quorlin's 1.2-1.3 on records (micro_bench, converters in memory on datagen-shaped input).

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
        const unsigned mask =
            matches(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + start))) & (0xffffu << (i - start));
        return mask ? start + static_cast<std::size_t>(std::countr_zero(mask)) : npos;
    }
    return npos;  // shorter lines are searched by the callers' loops
}
#endif

}  // namespace detail

// 2.4 ns a call on EPD lines against 3.7 for a byte loop (16 for find_first_of); on Site lines
// 2.4-2.5, as the loop (micro_bench BM_FindFirstOf, best of 20 runs).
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

// 2.6 ns a call on EPD lines against 3.7 for memchr, 3.4-3.6 against 3.8 on games and records
// (micro_bench BM_FindChar, best of 20 runs); findText's gain below is this loop's.
inline std::size_t findChar(std::string_view line, char c, std::size_t from = 0) {
    if (from >= line.size()) return npos;
#ifdef FRAME_SSE2
    if (line.size() >= 16) {
        const __m128i pc = _mm_set1_epi8(c);
        return detail::findMarked(
            line, from, [&](__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pc))); });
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
// few consecutive fields of a line, where a search for each field would start over. 7.5-8 ns a
// call against 47-55 for a byte loop and 205 with find_first_of for each place (micro_bench
// BM_FindPlaces, best of 20 runs): 40 ns saved a line, where sevrak's converter now takes 140.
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
// 4.4 ns a call on EPD lines against 9.5 for string_view::find, 3.1 against 6.0 on quorlin's
// records, 3.7 against 5.4 on games (micro_bench BM_FindText, best of 20 runs).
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
