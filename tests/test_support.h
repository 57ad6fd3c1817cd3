#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "frame/console/console.h"
#include "frame/convert/options.h"
#include "frame/io/byte_order_mark.h"
#include "frame/io/byte_stream.h"
#include "frame/io/line_reader.h"
#include "frame/io/text_writer.h"
#include "frame/run/in_memory.h"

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
inline Converted convertInMemory(frame::LineConverter& converter, std::string_view input,
                                 std::string_view letters = {}) {
    frame::StringSink output, console;
    frame::convertBytes(converter, input, frame::parseOptions(letters), output, console);
    return {output.bytes, console.bytes};
}

using Lines = std::vector<std::string>;

// Every line of `input`, as stored (zero bytes included) or as the converters see it, through the
// byte-order-mark skip as in a run, served `chunk` bytes a read into blocks of `blockSize`.
enum class Part { stored, text };
inline Lines readLines(std::string_view input, std::size_t chunk, std::size_t blockSize,
                       std::size_t capacity = frame::LineReader::kLineCapacity, Part part = Part::stored) {
    frame::MemorySource source(input, chunk);
    frame::ByteOrderMarkSkip markSkip(source);
    frame::LineReader reader(markSkip, capacity, blockSize);
    Lines lines;
    while (reader.readLine()) lines.emplace_back(part == Part::stored ? reader.stored() : reader.text());
    EXPECT_FALSE(reader.readLine());
    EXPECT_FALSE(reader.readError());
    return lines;
}

// The lines of `input` are `expected` at every block edge: read a byte, two and five at a time and
// all at once, into blocks of two, three and 64 bytes and of a run's size.
inline void expectLinesAtEveryEdge(std::string_view name, std::string_view input, const Lines& expected) {
    const std::size_t unlimited = static_cast<std::size_t>(-1);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{5}, unlimited}) {
        for (std::size_t block : {std::size_t{2}, std::size_t{3}, std::size_t{64}, frame::kBlockSize}) {
            SCOPED_TRACE(std::string(name) + " chunk " + std::to_string(chunk) + " block " + std::to_string(block));
            EXPECT_EQ(expected, readLines(input, chunk, block));
        }
    }
}

// Both ends of a pipe, closed at the end of the scope.
struct PipeEnds {
    int read = -1, write = -1;
    PipeEnds() {
        int fds[2];
        if (::pipe(fds) == 0) read = fds[0], write = fds[1];
    }
    ~PipeEnds() {
        ::close(read);
        ::close(write);
    }
};

}  // namespace test_support
