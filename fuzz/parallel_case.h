#pragma once

// One case of the batches against the one-thread line loop, as the parallel fuzz target and the
// replay of its corpus in the tests decode it: the first byte picks the options and the program,
// the next three the batches, the lines and how the input arrives; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "epd_to_pgn/converter.h"
#include "frame/batches/parallel_stage.h"
#include "frame/io/byte_stream.h"
#include "frame/run/in_memory.h"
#include "fuzz_options.h"
#include "pgn_to_epd/converter.h"

namespace parallel_case {

struct Result {
    std::string output, console;
    bool operator==(const Result&) const = default;
};

template <typename C>
Result convert(std::string_view input, const frame::Options& options, const frame::ChainShape& shape,
               const frame::BatchShape* batches, std::size_t chunk, bool pausing) {
    frame::StringSink output, console;
    if (batches) {
        frame::Converters<C> converters;
        frame::MemorySource source(input, chunk, pausing);
        frame::convertInBatches(converters, source, options, output, console, shape, *batches, pausing);
    } else {
        C converter;
        frame::convertBytes(converter, input, options, output, console, shape);
    }
    return {output.bytes, console.bytes};
}

// The two results of the case in `data`: in batches, then on one thread; equal for a sound frame.
// Nothing to compare (both empty) for fewer than four bytes.
inline std::pair<Result, Result> run(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return {};
    const frame::Options options = optionsFromByte(data[0]);
    const bool quorlin = data[0] & 0x80;
    frame::ChainShape shape = frame::kInMemoryShape;
    shape.lineCapacity = 2 + (data[3] & 0x3f);
    frame::BatchShape batches;
    batches.workers = 1 + (data[1] & 0x03);
    batches.batchBytes = 1 + (data[1] >> 2);
    batches.readBytes = 1 + (data[2] & 0x0f);
    batches.outputBytes = 64 + (data[2] >> 4) * 16;
    batches.consoleBytes = 64 + (data[3] >> 6) * 32;
    const std::size_t chunk = 1 + (data[3] >> 2 & 0x0f);
    const bool pausing = data[3] & 0x80;
    const std::string_view input(reinterpret_cast<const char*>(data + 4), size - 4);
    const auto convertWith = [&](const frame::ChainShape& chain, const frame::BatchShape* b) {
        return quorlin ? convert<pgn_to_epd::PgnToEpdConverter>(input, options, chain, b, chunk, pausing)
                       : convert<epd_to_pgn::EpdToPgnConverter>(input, options, chain, b, chunk, pausing);
    };
    // The batches collect on a thread of their own where the chain may have threads, as in a run
    // over files, and in line where it may not: told by the low bits of the three shape bytes
    // together, so that either way meets every size of read, batch and line.
    frame::ChainShape batchesChain = shape;
    batchesChain.threads = ((data[1] ^ data[2] ^ data[3]) & 0x01) == 0;
    return {convertWith(batchesChain, &batches), convertWith(shape, nullptr)};
}

}  // namespace parallel_case
