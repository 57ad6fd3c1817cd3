#pragma once

#include <string_view>

#include "frame/convert/converter.h"
#include "frame/io/byte_stream.h"
#include "frame/run/exit_status.h"

namespace frame {

// What makes one program out of the shared frame.
struct ProgramTexts {
    std::string_view name;          // the program's, as --help and --version show it
    std::string_view title;         // banner, e.g. "EPD -> PGN"
    std::string_view credit;        // banner, behind the title
    std::string_view usageLine;     // first line of the usage screen
    std::string_view progressLine;  // "%s -> %s" with the two file names
    std::string_view closingCount;  // "%d" with the entry number
    std::string_view inputEnding;   // what the names of its inputs end in, e.g. ".epd"
    // Of the --blank-lines switch, the form --help shows where the program takes it, else the
    // refusal that says why not: one of the two is empty.
    std::string_view blankLinesForm;
    std::string_view blankLinesRefusal;
};

// The process's standard streams as a run sees them.
struct StandardStreams {
    ByteSource& input;
    ByteSink& output;
    ByteSink& error;
};

// A whole run of a program on the command line `args` (the program's name first): banner,
// usage screen or files, line loop, closing count, closing, exit status. Messages go to
// standard output, or to standard error when the output file is standard output ("-");
// standard input is read up to its first line end after the usage screen. "--help" or
// "--version" as the only argument answers on standard output and reads nothing.
ExitStatus runFrame(const ProgramTexts& texts, ConverterPool& converters, int argc, const char* const* argv,
                    StandardStreams streams);

// runFrame on the process's own standard streams.
int runProgram(const ProgramTexts& texts, ConverterPool& converters, int argc, const char* const* argv);

}  // namespace frame
