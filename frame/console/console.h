#pragma once

#include <initializer_list>
#include <string_view>

#include "frame/io/text_writer.h"

namespace frame {

// Standard output, where every message of a run goes; its "\n" become CR LF like those of the
// output file. On a terminal or a pipe somebody may watch it line by line: a message reaches the
// sink whole, in one write, as soon as it is printed. Into a regular file (`inBlocks`) nobody does,
// and a write a message would cost a run whose every line has one more than the run itself: the
// messages then go out in blocks, at flush() and at the end.
class Console {
public:
    static constexpr std::size_t kCapacity = 8192;  // more than the longest message with its line

    // Nothing is allocated: a run without memory still reports it.
    explicit Console(ByteSink& sink, bool inBlocks = false) : writer_(sink, buffer_, kCapacity), inBlocks_(inBlocks) {}
    ~Console() { flush(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void report(std::string_view format, std::initializer_list<FormatArg> args = {}) {
        putFormatted(writer_, format, args);
        if (!inBlocks_) writer_.flush();
    }
    // The first part of a report that the next report() completes: both go out in one write.
    void print(std::string_view format, std::initializer_list<FormatArg> args = {}) {
        putFormatted(writer_, format, args);
    }
    // Messages already printed elsewhere, in their console form (line ends as CR LF), whole: they
    // go out as report() would send them.
    void relay(std::string_view bytes) {
        writer_.putBytes(bytes);
        if (!inBlocks_) writer_.flush();
    }
    // Everything printed so far goes out.
    void flush() { writer_.flush(); }
    // True while printed bytes wait for their write: in a terminal's console, a message that
    // print() began and report() has not ended.
    bool holdsText() const { return writer_.buffered() != 0; }
    // True once a write to the sink has failed.
    bool failed() const { return writer_.failed(); }

private:
    char buffer_[kCapacity];
    TextWriter writer_;
    bool inBlocks_;
};

}  // namespace frame
