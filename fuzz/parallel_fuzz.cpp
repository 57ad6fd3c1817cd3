// Both converters over arbitrary bytes in batches on converting threads, with tiny batches,
// buffers and lines, the input arriving in chunks that pause or not: the output and the console
// must be those of the line loop on one thread, byte for byte.
#include <cstdint>
#include <cstdlib>

#include "epd_to_pgn/converter.h"
#include "frame/byte_stream.h"
#include "frame/parallel_stage.h"
#include "frame/run_frame.h"
#include "fuzz_options.h"
#include "pgn_to_epd/converter.h"

namespace {

struct Result {
    std::string output, console;
};

template <typename C>
Result convert(frame::EntryCounting counting, std::string_view input, const frame::Options& options,
               const frame::ChainShape& shape, const frame::BatchShape* batches, std::size_t chunk, bool pausing) {
    frame::StringSink output, console;
    if (batches) {
        frame::Converters<C> converters;
        frame::MemorySource source(input, chunk, pausing);
        frame::convertInBatches(converters, counting, source, options, output, console, shape, *batches, pausing);
    } else {
        C converter;
        frame::convertBytes(converter, counting, input, options, output, console, shape);
    }
    return {output.bytes, console.bytes};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // The first byte picks the options and the program, the next three the batches.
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
    batches.readerBlock = 1 + (data[2] >> 3);
    const std::size_t chunk = 1 + (data[3] >> 2 & 0x0f);
    const bool pausing = data[3] & 0x80;
    const std::string_view input(reinterpret_cast<const char*>(data + 4), size - 4);
    const auto run = [&](const frame::BatchShape* b) {
        return quorlin ? convert<pgn_to_epd::PgnToEpdConverter>(frame::EntryCounting::byConverter, input, options,
                                                                shape, b, chunk, pausing)
                       : convert<epd_to_pgn::EpdToPgnConverter>(frame::EntryCounting::perLine, input, options, shape, b,
                                                                chunk, pausing);
    };
    const Result got = run(&batches);
    const Result expected = run(nullptr);
    if (got.output != expected.output || got.console != expected.console) std::abort();
    return 0;
}
