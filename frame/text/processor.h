#pragma once

// The one place that decides which instruction-set paths are compiled. Where the processor has
// 16-byte compares and moves (every x86-64) FRAME_SSE2 is set and <emmintrin.h> is included;
// everywhere else, and on any machine when SEVRAK_PORTABLE is defined (the CMake option of that
// name), the portable paths are built. Both give the same bytes.
#if !defined(SEVRAK_PORTABLE) && (defined(__SSE2__) || defined(_M_X64))
#include <emmintrin.h>
#define FRAME_SSE2 1
#endif
