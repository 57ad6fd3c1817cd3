// sevrak's whole converter over an arbitrary input file, in memory. Every record it writes must
// be whole: six lines, the Site line first and the FEN line fifth; with blank lines eight, the
// sixth and the eighth empty.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "epd_to_pgn/converter.h"
#include "frame/io/byte_stream.h"
#include "frame/run/in_memory.h"
#include "fuzz_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    epd_to_pgn::EpdToPgnConverter converter;
    frame::StringSink output, console;
    const frame::Options options = optionsFromByte(data[0]);
    frame::convertBytes(converter, input, options, output, console);
    const std::size_t recordLines = options.blankLines ? 8 : 6;
    std::size_t lines = 0;
    for (std::size_t start = 0; start < output.bytes.size(); ++lines) {
        const std::size_t end = output.bytes.find("\r\n", start);
        if (end == std::string::npos) std::abort();
        const std::string_view line(output.bytes.data() + start, end - start);
        const std::size_t at = lines % recordLines;
        if (at == 0 && line.substr(0, 7) != "[Site \"") std::abort();
        if (at == 4 && line.substr(0, 6) != "[FEN \"") std::abort();
        if (options.blankLines && (at == 5 || at == 7) && !line.empty()) std::abort();
        start = end + 2;
    }
    if (lines % recordLines != 0) std::abort();
    return 0;
}
