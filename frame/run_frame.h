#pragma once

#include <cstdint>
#include <string_view>

#include "frame/console.h"
#include "frame/exit_status.h"
#include "frame/io_chain.h"
#include "frame/line_input.h"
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
    LineInput& input;
    TextWriter& output;
    Console& console;
    const Options& options;
    // Counted in 64 bits so that entries past 32767 keep their true numbers.
    std::int64_t entryNumber = 0;
};

// What a line means for the entries, whatever the converter was doing when it came: where the
// lines can be cut into batches that converters take side by side, and how the entry numbers go.
enum class LineBearing {
    beginsEntry,    // begins an entry, and nothing before it changes what the converter does from it on
    mayBeginEntry,  // begins an entry or not, depending on what the converter was doing
    other,          // begins no entry
};

class LineConverter {
public:
    virtual ~LineConverter() = default;
    // Handles the line that the frame has just read into run.input.
    virtual void convertLine(Run& run) = 0;
    // For a converter that takes every line on its own, every line begins an entry. Looks at
    // nothing but the line: it may be asked on another thread than the one converting.
    virtual LineBearing bearing(std::string_view) const { return LineBearing::beginsEntry; }
    // The text that a line holds wherever its bearing is not `other`; empty when every line
    // begins an entry.
    virtual std::string_view entryMark() const { return {}; }
};

// The converters of one program, one for each thread that converts: their state is each one's own.
class ConverterPool {
public:
    virtual ~ConverterPool() = default;
    virtual std::size_t size() const = 0;
    virtual LineConverter& operator[](std::size_t i) = 0;
};

// As many converters of type C as a run converts batches side by side, at most.
inline constexpr std::size_t kMostConverters = 4;

template <typename C>
class Converters final : public ConverterPool {
public:
    std::size_t size() const override { return kMostConverters; }
    LineConverter& operator[](std::size_t i) override { return items_[i]; }

private:
    C items_[kMostConverters];
};

// The line loop: every line goes to the converter until the input ends, or until a write of the
// output has failed. With `interactive` (the input is a pipe or terminal), what the lines there
// are made is written out whenever the input has nothing more ready.
void runLineLoop(LineReader& input, Run& run, LineConverter& converter, EntryCounting counting,
                 bool interactive = false);

// Smaller blocks than a run over files: they change no byte of the result, only its cost.
inline constexpr ChainShape kInMemoryShape{false, 3, std::size_t{1} << 14, LineReader::kLineCapacity};

// The line loop over `input` held in memory, through the chain of `shape`: the converted text
// goes to `output`, the messages to `console`, as in a run over files. For tests, fuzzing and
// benchmarks.
void convertBytes(LineConverter& converter, EntryCounting counting, std::string_view input, const Options& options,
                  ByteSink& output, ByteSink& console, const ChainShape& shape = kInMemoryShape);

struct BatchShape;
// The line loop over `input` in batches on converting threads, as `batches` shapes them, through
// the chain of `shape`: the same bytes as convertBytes(). With `interactive`, as a run whose input
// is a pipe or terminal.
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
