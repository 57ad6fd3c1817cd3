// quorlin's whole converter, the FEN search included, over an arbitrary input file in memory.
// Every record is one whole line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/byte_stream.h"
#include "frame/run_frame.h"
#include "pgn_to_epd/converter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const char letters[] = {(data[0] & 1) ? 'V' : '-', (data[0] & 2) ? 'b' : '-', (data[0] & 4) ? 'p' : '-',
                            (data[0] & 8) ? 'e' : '-', (data[0] & 16) ? 'i' : '-', (data[0] & 32) ? 'g' : '-'};
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    pgn_to_epd::PgnToEpdConverter converter;
    frame::StringSink output, console;
    frame::convertBytes(converter, frame::EntryCounting::byConverter, input,
                        frame::parseOptions(std::string_view(letters, sizeof letters)), output, console);
    if (!output.bytes.empty() && output.bytes.substr(output.bytes.size() - 2) != "\r\n") std::abort();
    return 0;
}
