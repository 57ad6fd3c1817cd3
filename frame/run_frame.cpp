#include "frame/run_frame.h"

#include <cstdio>

#include "frame/files.h"
#include "frame/texts.h"

namespace frame {

namespace {
constexpr std::size_t kOutputBufferSize = std::size_t{1} << 17;

void showUsage(const ProgramTexts& texts, Console& console, std::FILE* keyboard) {
    console.report(texts.usageLine);
    console.report(texts::kUsageFlags);
    console.report(texts::kUsageDefaults1);
    console.report(texts::kUsageDefaults2);
    // One character, thrown away: on a console this waits for Enter.
    (void)std::fgetc(keyboard);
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

ExitStatus runFrame(const ProgramTexts& texts, LineConverter& converter, int argc,
                    const char* const* argv, ByteSink& consoleSink, std::FILE* keyboard) {
    Console console(consoleSink);
    console.report(texts::kBanner, {texts.title, texts.credit});
    if (argc != 3 && argc != 4) {
        showUsage(texts, console, keyboard);
        return ExitStatus::usage;
    }
    const Options options = argc == 4 ? parseOptions(argv[3]) : Options{};
    const char* inputName = argv[1];
    const char* outputName = argv[2];

    std::FILE* inputFile = openForReading(inputName);
    if (inputFile && isDirectory(inputName)) {
        std::fclose(inputFile);
        inputFile = nullptr;
    }
    if (!inputFile) {
        console.report(texts::kCannotOpen, {inputName});
        return ExitStatus::cannotOpen;
    }
    // Opening the input's own file for writing would empty it before a byte is read.
    std::FILE* outputFile = namesSameFile(inputName, outputName) ? nullptr : openForWriting(outputName);
    if (!outputFile) {
        console.report(texts::kCannotOpen, {outputName});
        std::fclose(inputFile);
        return ExitStatus::cannotOpen;
    }
    console.report(texts.progressLine, {inputName, outputName});

    FileSource source(inputFile);
    FileSink sink(outputFile);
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
    if (std::fclose(inputFile) != 0) {
        console.report(texts::kErrorClosing, {inputName});
        status = ExitStatus::ioError;
    }
    output.flush();
    const bool closed = std::fclose(outputFile) == 0;
    if (output.failed() || !closed) {
        console.report(texts::kErrorClosing, {outputName});
        status = ExitStatus::ioError;
    }
    return status;
}

int runProgram(const ProgramTexts& texts, LineConverter& converter, int argc, const char* const* argv) {
    useBinaryStandardOutput();
    FileSink console(stdout);
    return static_cast<int>(runFrame(texts, converter, argc, argv, console, stdin));
}

}  // namespace frame
