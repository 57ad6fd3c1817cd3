// Both converters over arbitrary bytes in batches on converting threads, with tiny batches,
// buffers and lines, the input arriving in chunks that pause or not: the output and the console
// must be those of the line loop on one thread, byte for byte.
#include <cstdint>
#include <cstdlib>

#include "parallel_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [inBatches, onOneThread] = parallel_case::run(data, size);
    if (!(inBatches == onOneThread)) std::abort();
    return 0;
}
