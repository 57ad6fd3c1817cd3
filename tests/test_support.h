#pragma once

#include <string>
#include <string_view>

#include "frame/console/console.h"
#include "frame/convert/options.h"
#include "frame/io/byte_stream.h"
#include "frame/io/line_reader.h"
#include "frame/io/text_writer.h"
#include "frame/run/run_frame.h"

namespace test_support {

// Expected texts are written with "\n"; the programs write CR LF.
inline std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A value slot as a test shows it: "<text>" when its flag is set, else "-".
template <typename Text>
std::string slot(bool found, const Text& text) {
    return found ? "<" + std::string(text.view()) + ">" : "-";
}
inline std::string slot(bool found, std::string_view text) { return found ? "<" + std::string(text) + ">" : "-"; }

// A console that collects what is printed.
struct CapturedConsole {
    frame::StringSink sink;
    frame::Console console{sink};
};

struct Converted {
    std::string output;
    std::string console;
};

// Runs the frame's line loop with `converter` over `input` held in memory.
inline Converted convertInMemory(frame::LineConverter& converter, frame::EntryCounting counting, std::string_view input,
                                 std::string_view letters = {}) {
    frame::StringSink output, console;
    frame::convertBytes(converter, counting, input, frame::parseOptions(letters), output, console);
    return {output.bytes, console.bytes};
}

}  // namespace test_support
