#include "frame/run_frame.h"

#include <optional>
#include <system_error>

#include "frame/files.h"
#include "frame/pipelined_io.h"
#include "frame/texts.h"

namespace frame {

namespace {
constexpr std::size_t kOutputBufferSize = std::size_t{1} << 17;

void showUsage(const ProgramTexts& texts, Console& console, ByteSource& keyboard) {
    console.report(texts.usageLine);
    console.report(texts::kUsageFlags);
    console.report(texts::kUsageDefaults1);
    console.report(texts::kUsageDefaults2);
    // On a console this waits for Enter. Read a byte at a time, so that of piped input only the
    // first line is taken and the rest stays for whoever reads next.
    char c = '\0';
    while (c != '\n' && keyboard.read(&c, 1) == 1) {
    }
}
}  // namespace

void runLineLoop(Run& run, LineConverter& converter, EntryCounting counting) {
    while (run.input.readLine()) {
        if (counting == EntryCounting::perLine) ++run.entryNumber;
        converter.convertLine(run);
    }
}

void convertBytes(LineConverter& converter, EntryCounting counting, std::string_view input, const Options& options,
                  ByteSink& outputSink, ByteSink& consoleSink) {
    // Smaller blocks than a file run: they change no byte of the result, only the cost of a run.
    constexpr std::size_t kMemoryBlockSize = std::size_t{1} << 14;
    MemorySource source(input);
    LineReader reader(source, LineReader::kLineCapacity, kMemoryBlockSize);
    TextWriter output(outputSink, kMemoryBlockSize);
    Console console(consoleSink);
    Run run{reader, output, console, options};
    runLineLoop(run, converter, counting);
    output.flush();
}

ExitStatus runFrame(const ProgramTexts& texts, LineConverter& converter, int argc, const char* const* argv,
                    StandardStreams streams) {
    const bool argumentsFit = argc == 3 || argc == 4;
    // With the output on standard output the console moves aside, the same bytes on standard error.
    const bool outputIsStandard = argumentsFit && std::string_view(argv[2]) == kStandardStream;
    Console console(outputIsStandard ? streams.error : streams.output);
    console.report(texts::kBanner, {texts.title, texts.credit});
    if (!argumentsFit) {
        showUsage(texts, console, streams.input);
        return ExitStatus::usage;
    }
    const Options options = argc == 4 ? parseOptions(argv[3]) : Options{};
    const char* inputName = argv[1];
    const char* outputName = argv[2];

    // Decided before either is opened: opening a FIFO would wait, opening the input's own file
    // for writing would empty it before a byte is read.
    const bool sameFile = namesSameFile(inputName, outputName);
    const int inputFile = sameFile ? -1 : openForReading(inputName);
    if (inputFile < 0 && !sameFile) {
        console.report(texts::kCannotOpen, {inputName});
        return ExitStatus::cannotOpen;
    }
    const int outputFile = sameFile ? -1 : openForWriting(outputName);
    if (outputFile < 0) {
        console.report(texts::kCannotOpen, {outputName});
        if (inputFile >= 0) closeFile(inputFile);
        return ExitStatus::cannotOpen;
    }
    console.report(texts.progressLine, {inputName, outputName});

    FileSource file(inputFile);
    FileSink fileSink(outputFile);
    // Reading and writing go on beside the conversion where a second CPU can take them; on one
    // CPU the threads would only take turns with it.
    std::optional<ReadAhead> ahead;
    std::optional<WriteBehind> behind;
    if (availableProcessors() > 1) {
        // Where no thread can be had (a memory or process limit), the run goes on without one.
        // The reading side comes last: once its thread has started, bytes have been read.
        try {
            behind.emplace(fileSink);
            ahead.emplace(file);
        } catch (const std::system_error&) {
        }
    }
    ByteSource& source = ahead ? static_cast<ByteSource&>(*ahead) : file;
    ByteSink& sink = behind ? static_cast<ByteSink&>(*behind) : fileSink;
    LineReader reader(source);
    TextWriter output(sink, kOutputBufferSize);
    Run run{reader, output, console, options};
    runLineLoop(run, converter, texts.counting);

    console.report(texts.closingCount, {run.entryNumber});
    ExitStatus status = ExitStatus::success;
    if (reader.readError()) {
        console.report(texts::kErrorReading, {inputName});
        status = ExitStatus::ioError;
    }
    ahead.reset();  // its thread has met the end of the input and is done with the file
    if (!closeFile(inputFile)) {
        console.report(texts::kErrorClosing, {inputName});
        status = ExitStatus::ioError;
    }
    output.flush();
    const bool written = !behind || behind->finish();
    const bool closed = closeFile(outputFile);
    if (output.failed() || !written || !closed) {
        console.report(texts::kErrorClosing, {outputName});
        status = ExitStatus::ioError;
    }
    return status;
}

int runProgram(const ProgramTexts& texts, LineConverter& converter, int argc, const char* const* argv) {
    prepareProcess();
    FileSource input(kStandardInput);
    FileSink output(kStandardOutput), error(kStandardError);
    const CommandLine line(argc, argv);
    return static_cast<int>(runFrame(texts, converter, line.argc(), line.argv(), {input, output, error}));
}

}  // namespace frame
