// quorlin's whole converter, the FEN search included, over an arbitrary input file in memory.
// Every record is one whole line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/io/byte_stream.h"
#include "frame/run/in_memory.h"
#include "fuzz_options.h"
#include "pgn_to_epd/converter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    pgn_to_epd::PgnToEpdConverter converter;
    frame::StringSink output, console;
    frame::convertBytes(converter, input, optionsFromByte(data[0]), output, console);
    if (!output.bytes.empty() && output.bytes.substr(output.bytes.size() - 2) != "\r\n") std::abort();
    return 0;
}
