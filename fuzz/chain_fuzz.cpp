// Both converters over arbitrary bytes through the threaded chain, on tiny rings and blocks: the
// output and the console must be those of the chain without threads, byte for byte.
#include <cstdint>
#include <cstdlib>

#include "epd_to_pgn/converter.h"
#include "frame/io/byte_stream.h"
#include "frame/run/in_memory.h"
#include "fuzz_options.h"
#include "pgn_to_epd/converter.h"

namespace {

struct Result {
    std::string output, console;
};

Result convert(bool quorlin, std::string_view input, const frame::Options& options, const frame::ChainShape& shape) {
    frame::StringSink output, console;
    if (quorlin) {
        pgn_to_epd::PgnToEpdConverter converter;
        frame::convertBytes(converter, input, options, output, console, shape);
    } else {
        epd_to_pgn::EpdToPgnConverter converter;
        frame::convertBytes(converter, input, options, output, console, shape);
    }
    return {output.bytes, console.bytes};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte picks the options and the program, the second the ring and its blocks.
    const frame::Options options = optionsFromByte(data[0]);
    const bool quorlin = data[0] & 0x80;
    frame::ChainShape threaded;
    threaded.threads = true;
    threaded.ringBlocks = 2 + (data[1] & 0x01);
    threaded.blockSize = 1 + (data[1] >> 1);
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    const Result got = convert(quorlin, input, options, threaded);
    const Result expected = convert(quorlin, input, options, frame::kInMemoryShape);
    if (got.output != expected.output || got.console != expected.console) std::abort();
    return 0;
}
