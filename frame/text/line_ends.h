#pragma once

#include <cstdint>

#include "frame/text/processor.h"

namespace frame {

// The one way the input's line ends are found, by the line reader and by the batch cutter alike,
// so that the two cannot see different lines: bit i of the result is set where p[i], of the 16
// bytes from `p` on, is a "\n". With 16-byte compares where the processor has them (a load and a
// compare for all 16), a byte at a time elsewhere.
inline unsigned lineEndMask(const char* p) {
#ifdef FRAME_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf)));
#else
    unsigned mask = 0;
    for (unsigned i = 0; i < 16; ++i) mask |= static_cast<unsigned>(p[i] == '\n') << i;
    return mask;
#endif
}

// The same for the 64 bytes from `p` on, bit i for p[i].
inline std::uint64_t lineEndMask64(const char* p) {
    std::uint64_t bits = 0;
    for (int q = 0; q < 4; ++q) bits |= static_cast<std::uint64_t>(lineEndMask(p + 16 * q)) << (16 * q);
    return bits;
}

}  // namespace frame
