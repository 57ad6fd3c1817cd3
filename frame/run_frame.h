#pragma once

#include <cstdint>
#include <string_view>

#include "frame/console.h"
#include "frame/exit_status.h"
#include "frame/io_chain.h"
#include "frame/line_reader.h"
#include "frame/options.h"
#include "frame/text_writer.h"

namespace frame {

// Who advances the entry number: the frame for every line it reads (sevrak), or the converter
// for every entry it begins (quorlin).
enum class EntryCounting { perLine, byConverter };

// What makes one program out of the shared frame.
struct ProgramTexts {
    std::string_view name;          // the program's, as --help and --version show it
    std::string_view title;         // banner, e.g. "EPD -> PGN"
    std::string_view credit;        // banner, behind the title
    std::string_view usageLine;     // first line of the usage screen
    std::string_view progressLine;  // "%s -> %s" with the two file names
    std::string_view closingCount;  // "%d" with the entry number
    EntryCounting counting;
};

// Everything a converter works with during the line loop. The frame owns it all; a converter
// may read further lines itself through `input`.
struct Run {
    LineReader& input;
    TextWriter& output;
    Console& console;
    const Options& options;
    // Counted in 64 bits so that entries past 32767 keep their true numbers.
    std::int64_t entryNumber = 0;
};

class LineConverter {
public:
    virtual ~LineConverter() = default;
    // Handles the line that the frame has just read into run.input.
    virtual void convertLine(Run& run) = 0;
};

// The line loop: every line goes to the converter until the input ends, or until a write of the
// output has failed.
void runLineLoop(Run& run, LineConverter& converter, EntryCounting counting);

// Smaller blocks than a run over files: they change no byte of the result, only its cost.
inline constexpr ChainShape kInMemoryShape{false, 3, std::size_t{1} << 14, LineReader::kLineCapacity};

// The line loop over `input` held in memory, through the chain of `shape`: the converted text
// goes to `output`, the messages to `console`, as in a run over files. For tests, fuzzing and
// benchmarks.
void convertBytes(LineConverter& converter, EntryCounting counting, std::string_view input, const Options& options,
                  ByteSink& output, ByteSink& console, const ChainShape& shape = kInMemoryShape);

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
ExitStatus runFrame(const ProgramTexts& texts, LineConverter& converter, int argc, const char* const* argv,
                    StandardStreams streams);

// runFrame on the process's own standard streams.
int runProgram(const ProgramTexts& texts, LineConverter& converter, int argc, const char* const* argv);

}  // namespace frame
