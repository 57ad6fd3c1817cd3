#pragma once

#include <cstdint>
#include <string_view>

#include "frame/chain/io_chain.h"
#include "frame/convert/converter.h"
#include "frame/convert/line_loop.h"
#include "frame/convert/options.h"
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

// Smaller blocks than a run over files, 16 KiB, and no threads: they change no byte of the
// result, only its cost.
inline constexpr ChainShape kInMemoryShape{.threads = false, .ringBlocks = 3, .blockSize = std::size_t{1} << 14};

// The line loop over `input` held in memory, through the chain of `shape`: the converted text
// goes to `output`, the messages to `console`, as in a run over files. For tests, fuzzing and
// benchmarks.
void convertBytes(LineConverter& converter, std::string_view input, const Options& options, ByteSink& output,
                  ByteSink& console, const ChainShape& shape = kInMemoryShape);
// The same for a caller that names the converter's counting as well: it must be the converter's
// own (std::invalid_argument otherwise).
void convertBytes(LineConverter& converter, EntryCounting counting, std::string_view input, const Options& options,
                  ByteSink& output, ByteSink& console, const ChainShape& shape = kInMemoryShape);

struct BatchShape;
// The line loop over `input` in batches on converting threads, as `batches` shapes them, through
// the chain of `shape`: the same bytes as convertBytes(). With `interactive`, as a run whose input
// is a pipe or terminal.
void convertInBatches(ConverterPool& converters, ByteSource& input, const Options& options, ByteSink& output,
                      ByteSink& console, const ChainShape& shape, const BatchShape& batches, bool interactive = false);
// The same for a caller that names the converters' counting as well: it must be their own.
void convertInBatches(ConverterPool& converters, EntryCounting counting, ByteSource& input, const Options& options,
                      ByteSink& output, ByteSink& console, const ChainShape& shape, const BatchShape& batches,
                      bool interactive = false);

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
