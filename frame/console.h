#pragma once

#include <initializer_list>
#include <string_view>

#include "frame/text_writer.h"

namespace frame {

// Standard output, where every message of a run goes. A message reaches the sink whole, in one
// write, as soon as it is printed; its "\n" become CR LF like those of the output file.
class Console {
public:
    static constexpr std::size_t kCapacity = 8192;  // more than the longest message with its line

    // Nothing is allocated: a run without memory still reports it.
    explicit Console(ByteSink& sink) : writer_(sink, buffer_, kCapacity) {}
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void report(std::string_view format, std::initializer_list<FormatArg> args = {}) {
        putFormatted(writer_, format, args);
        writer_.flush();
    }
    // The first part of a report that the next report() completes: both go out in one write.
    void print(std::string_view format, std::initializer_list<FormatArg> args = {}) {
        putFormatted(writer_, format, args);
    }

private:
    char buffer_[kCapacity];
    TextWriter writer_;
};

}  // namespace frame
