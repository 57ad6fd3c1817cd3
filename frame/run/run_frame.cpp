#include "frame/run/run_frame.h"

#include <algorithm>
#include <new>
#include <optional>

#include "frame/batches/batch_scan.h"
#include "frame/batches/parallel_stage.h"
#include "frame/chain/io_chain.h"
#include "frame/console/progress.h"
#include "frame/console/terminal_text.h"
#include "frame/io/stop_signal.h"
#include "frame/os/files.h"
#include "frame/os/job_control.h"
#include "frame/run/conversion.h"
#include "frame/run/texts.h"
#include "frame/run/version.h"
#include "frame/text/text_mode.h"

namespace frame {

namespace {

void printUsageScreen(const ProgramTexts& texts, Console& console, bool withHelpForms) {
    console.report(texts.usageLine);
    if (withHelpForms) {
        if (!texts.blankLinesForm.empty()) console.report(texts.blankLinesForm);
        console.report(texts::kHelpForms, {texts.name, texts.name});
    }
    console.report(texts::kUsageFlags);
    console.report(texts::kUsageDefaults1);
    console.report(texts::kUsageDefaults2);
}

void showUsage(const ProgramTexts& texts, Console& console, ByteSource& keyboard) {
    printUsageScreen(texts, console, false);
    console.flush();
    // On a console this waits for Enter. Read a byte at a time, so that of piped input only the
    // first line is taken and the rest stays for whoever reads next; and no more than a line's
    // worth, so that an input without line ends (/dev/zero) cannot keep the run.
    char c = '\0';
    for (std::size_t taken = 0; c != '\n' && taken < LineReader::kLineCapacity - 1; ++taken)
        if (keyboard.read(&c, 1) != 1) break;
}

// The switch of sevrak's layout, in front of the names.
constexpr std::string_view kBlankLinesSwitch = "--blank-lines";

// "--help" or "--version" as the only argument: asked for by name, so the answer goes to standard
// output, whatever would be the console of a run, and nothing is waited for. The usage screen comes
// behind the banner, whose title says what the program converts; the version line comes alone, so
// that a script reads one line. Its text is all the program was asked for: a write that fails is
// an I/O error, where a failed console write never changes a run.
bool isQuestion(int argc, const char* const* argv) {
    return argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "--version");
}

ExitStatus answer(const ProgramTexts& texts, std::string_view question, ByteSink& output) {
    NativeLineEndSink native(output);
    Console console(native, true);
    if (question == "--version") {
        console.report(texts::kVersionLine, {texts.name, SEVRAK_VERSION});
    } else {
        console.report(texts::kBanner, {texts.title, texts.credit});
        printUsageScreen(texts, console, true);
    }
    console.flush();
    return console.failed() ? ExitStatus::ioError : ExitStatus::success;
}

// The console may not be one of the run's files: its text would land in the middle of the output,
// or be read back as input. Refused before anything is printed, as the output that names the
// input is: the refusal goes to standard error, unless that is one of the files too.
bool consoleIsARunFile(const ProgramTexts& texts, int consoleFd, const char* inputName, const char* outputName,
                       ByteSink& error) {
    const bool isOutput = descriptorIsOutput(consoleFd, outputName);
    if (!isOutput && !descriptorIsInput(consoleFd, inputName)) return false;
    if (!descriptorIsOutput(kStandardError, outputName) && !descriptorIsInput(kStandardError, inputName)) {
        VisibleControlsSink visible(error);
        Console refusal(isTerminal(kStandardError) ? visible : error);
        refusal.report(texts::kBanner, {texts.title, texts.credit});
        refusal.report(texts::kCannotOpen, {isOutput ? outputName : inputName});
    }
    return true;
}

// A third argument that only a file name would be: a shell's wildcard matched more than the one
// input file (`sevrak *.epd all.pgn`, `sevrak *.epd -`), so that the second argument is an input
// the run would overwrite and the third the intended output. "-" holds no letter at all. Refused
// before either file is opened.
bool refusedAsOptionLetters(int argc, const char* const* argv, Console& console) {
    if (argc != 4) return false;
    const std::string_view third = argv[3];
    if (third != kStandardStream && !looksLikeFileName(third) && !nameExists(argv[3])) return false;
    console.report(texts::kNotOptionLetters, {argv[3]});
    return true;
}

// An output that names an existing file of the kind the program reads (`sevrak *.epd` in a folder
// of two suites is `sevrak a.epd b.epd`): a shell's wildcard matched two inputs, and the second
// would be lost. The ending is compared without case (B.EPD too), as Windows names are. A new
// file of such a name is made as ever: no wildcard matches what does not exist. Refused before
// either file is opened. An output that names the input itself is openInput's to refuse.
bool refusedAsAnInput(const ProgramTexts& texts, const char* input, const char* output, Console& console) {
    const std::string_view name = output, ending = texts.inputEnding;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto sameLetter = [&](char a, char b) { return lower(a) == lower(b); };
    if (name.size() <= ending.size() ||
        !std::equal(ending.begin(), ending.end(), name.end() - ending.size(), sameLetter) ||
        !namesExistingFile(output) || namesSameFile(input, output))
        return false;
    console.report(texts::kOutputIsAnInput, {output, ending});
    return true;
}

// The run's two files, each open from the time it is opened until the end of the run.
struct RunFiles {
    const char* inputName;
    const char* outputName;
    int input = -1;
    int output = -1;
};

// Opens the input, unless the output names what it reads: opening that for writing would empty
// or overwrite the input, or wait for ever on a FIFO, so it is decided before either is opened.
bool openInput(RunFiles& files, Console& console) {
    if (namesSameFile(files.inputName, files.outputName)) {
        console.report(texts::kCannotOpen, {files.outputName});
        return false;
    }
    files.input = openForReading(files.inputName);
    if (files.input < 0) console.report(texts::kCannotOpen, {files.inputName});
    return files.input >= 0;
}

bool openOutput(RunFiles& files, Console& console) {
    files.output = openForWriting(files.outputName);
    if (files.output >= 0) return true;
    console.report(texts::kCannotOpen, {files.outputName});
    closeFile(files.input);
    return false;
}

// The end of a run: the read error, then each file closed and reported, the input first.
ExitStatus closeAndReport(IoChain& chain, bool readError, const RunFiles& files, Console& console) {
    ExitStatus status = ExitStatus::success;
    if (readError) {
        console.report(texts::kErrorReading, {files.inputName});
        status = ExitStatus::ioError;
    }
    chain.finishInput();
    if (!closeFile(files.input)) {
        console.report(texts::kErrorClosing, {files.inputName});
        status = ExitStatus::ioError;
    }
    const bool written = chain.finishOutput();
    if (!closeFile(files.output) || !written) {
        console.report(texts::kErrorClosing, {files.outputName});
        status = ExitStatus::ioError;
    }
    return status;
}

// How the run's bytes move, decided once, here, from the CPUs it may use and the size of its input.
// Reading and writing go on beside the conversion where a second CPU can take them; on one CPU the
// threads would only take turns with it.
struct RunShape {
    ChainShape chain;
    BatchShape batches;
};

// Batches on converting threads where, measured, they beat the line loop on the main thread
// (bench/measure, 7-9 rounds on a shared machine of 15 CPUs, 100 MB inputs on tmpfs; the batches'
// time over the loop's, for 1M EPD lines, their records and 100k games):
// - on 4 CPUs (2 converting threads) 0.84, 0.73 and 0.89; on 5, 0.93, 0.81 and 1.01; on 15 (4
//   threads) 0.72, 0.55 and 0.95;
// - for a regular input of 1 MB, 1.06, 1.09 and 1.21 (the threads and their memory cost about a
//   millisecond); of 4 MB, 0.99, 0.76 and 1.25; of 10 MB, 0.95, 0.72 and 1.10.
// So from 4 CPUs on, unless the input is a file of under 4 MiB.
//
// Games, most of whose lines are passed over, leave the converters so little to do that the
// batches pay only on large files. Quorlin on games, the batches over the loop (paired rounds,
// 11-31 each, two or three runs): 1.07-1.11 on 4.5 MB, 1.06-1.07 on 10 MB, 0.93-1.17 on 25 MB,
// 0.99-1.01 on 50 MB, 0.95 on 96 MB; the loop's CPU time 0.7 times the batches'. On 6.5 MB of
// records 0.88. Games' entries are about 960 bytes apart, records' 164, EPD lines' 100. So a file
// whose first 16 KiB begin fewer than one entry in 512 bytes takes the batches from 64 MiB on.
constexpr unsigned kFewestProcessorsForBatches = 4;
constexpr std::int64_t kSmallestInputForBatches = std::int64_t{4} << 20;
constexpr std::int64_t kSmallestSparseInputForBatches = std::int64_t{64} << 20;
constexpr std::size_t kLookedAtBytes = std::size_t{16} << 10;
constexpr std::int64_t kSparseEntryBytes = 512;
constexpr std::size_t kFallbackBlockSize = std::size_t{16} << 10;

// True when the first bytes of the regular file `fd` begin few entries for `converter`.
bool beginsSparse(int fd, const LineConverter& converter) {
    char bytes[kLookedAtBytes];
    const std::ptrdiff_t got = peekRegularFile(fd, bytes, sizeof bytes);
    if (got <= 0) return false;
    const EntryCount count = countEntries({bytes, static_cast<std::size_t>(got)}, converter,
                                          text_mode::longestPiece(LineReader::kLineCapacity));
    return count.entries * kSparseEntryBytes < got;
}

// `inputBytes` is what is left to read of a regular input file, else -1 (bytesLeftToRead).
RunShape runShape(std::int64_t inputBytes, int input, const LineConverter& converter) {
    RunShape shape;
    const unsigned processors = availableProcessors();
    shape.chain.threads = processors > 1;
    if (processors < kFewestProcessorsForBatches) return shape;
    const bool small =
        inputBytes >= 0 && (inputBytes < kSmallestInputForBatches ||
                            (inputBytes < kSmallestSparseInputForBatches && beginsSparse(input, converter)));
    if (small) return shape;
    shape.batches.workers = std::min<std::size_t>(processors - 2, kMostConverters);
    // The batches read and write without the chain's own line reader and text writer, which serve
    // only where not one converting thread can be had: they are made small.
    shape.chain.blockSize = kFallbackBlockSize;
    return shape;
}

// The run once its arguments are taken: the files opened, every line converted, the closing count,
// the files closed and reported. `terminal` is the console's status line where somebody watches.
ExitStatus convertFiles(const ProgramTexts& texts, ConverterPool& converters, const Options& options, RunFiles files,
                        Console& console, StatusLineSink* terminal, int consoleFd) {
    if (!openInput(files, console)) return ExitStatus::cannotOpen;
    const std::int64_t inputBytes = bytesLeftToRead(files.input);
    const RunShape shape = runShape(inputBytes, files.input, converters[0]);
    FileSource source(files.input);
    FileSink sink;
    // Without a terminal the chain has no progress stage; nor where the terminal is one of the
    // files too, whose typed lines or records would land around the progress line.
    std::optional<ProgressMeter> progress;
    if (terminal && !isTerminal(files.input))
        progress.emplace(console, *terminal, consoleFd, inputBytes, ProgressMeter::Clock::now(), &watchContinues());
    IoChain chain(source, sink, shape.chain, progress ? &*progress : nullptr);
    // The batches' memory the run can do without: it converts on this thread then.
    std::optional<ParallelStage> stage;
    if (shape.batches.workers > 0 && !stage.emplace(converters, options, shape.batches).allocated()) stage.reset();
    if (!chain.allocated()) {
        console.report(texts::kNotEnoughMemory, {files.inputName});
        closeFile(files.input);
        return ExitStatus::noMemory;
    }
    if (!openOutput(files, console)) return ExitStatus::cannotOpen;
    if (progress && isTerminal(files.output)) progress->finish();  // before it has shown anything
    sink.attach(files.output);
    source.makeCancellable();
    console.report(texts.progressLine, {files.inputName, files.outputName});

    // Ctrl-C and the like stop the run where a record is whole; the files are closed as at the end.
    const StopOnSignals stopOnSignals(source);
    const Converted converted = convertAll(chain, stage ? &*stage : nullptr, console, options, converters,
                                           progress ? &*progress : nullptr, !isRegularFile(files.input));
    if (progress) progress->finish();
    console.flush();
    console.report(texts.closingCount, {converted.entries});
    const ExitStatus status = closeAndReport(chain, converted.readError, files, console);
    console.flush();
    return status;
}

}  // namespace

ExitStatus runFrame(const ProgramTexts& texts, ConverterPool& converters, int argc, const char* const* argv,
                    StandardStreams streams) {
    if (isQuestion(argc, argv)) return answer(texts, argv[1], streams.output);
    // The layout switch stands in front of the names, where it can be no input's name (a file of
    // that name is given as ./--blank-lines); the arguments behind it are the usual ones.
    const bool blankLines = argc > 1 && std::string_view(argv[1]) == kBlankLinesSwitch;
    if (blankLines) --argc, ++argv;
    const bool argumentsFit = argc == 3 || argc == 4;
    // With the output on standard output the console moves aside, the same bytes on standard error.
    const bool outputIsStandard = argumentsFit && std::string_view(argv[2]) == kStandardStream;
    const int consoleFd = outputIsStandard ? kStandardError : kStandardOutput;
    if (argumentsFit && consoleIsARunFile(texts, consoleFd, argv[1], argv[2], streams.error))
        return ExitStatus::cannotOpen;
    ByteSink& consoleSink = outputIsStandard ? streams.error : streams.output;
    // On a terminal somebody watches the run as it goes: a line under its messages shows how far
    // it has got. A console that is a file or a pipe gets none of it, and its sink as it is.
    // An input's bytes, and the names, reach a terminal only in a form that cannot act on it.
    std::optional<StatusLineSink> terminal;
    std::optional<VisibleControlsSink> visible;
    if (argumentsFit && isTerminal(consoleFd)) visible.emplace(terminal.emplace(consoleSink, consoleFd));
    Console console(visible ? *visible : consoleSink, isRegularFile(consoleFd));
    console.report(texts::kBanner, {texts.title, texts.credit});
    if (blankLines && texts.blankLinesForm.empty()) {
        console.report(texts.blankLinesRefusal);
        return ExitStatus::usage;
    }
    if (!argumentsFit) {
        showUsage(texts, console, streams.input);
        return ExitStatus::usage;
    }
    if (refusedAsOptionLetters(argc, argv, console) || refusedAsAnInput(texts, argv[1], argv[2], console))
        return ExitStatus::usage;
    Options options = argc == 4 ? parseOptions(argv[3]) : Options{};
    options.blankLines = blankLines;
    return convertFiles(texts, converters, options, RunFiles{argv[1], argv[2]}, console,
                        terminal ? &*terminal : nullptr, consoleFd);
}

int runProgram(const ProgramTexts& texts, ConverterPool& converters, int argc, const char* const* argv) {
    prepareProcess();
    FileSource input(kStandardInput);
    FileSink output(kStandardOutput), error(kStandardError);
    try {
        const CommandLine line(argc, argv);
        const ExitStatus status = runFrame(texts, converters, line.argc(), line.argv(), {input, output, error});
        // A stopped run ends by the signal that stopped it, once its files are closed, so that a
        // shell or make sees the interruption.
        if (const int signal = stopSignal()) endByStopSignal(signal);
        return static_cast<int>(status);
    } catch (const std::bad_alloc&) {  // the arguments could not be copied: nothing was opened
        return static_cast<int>(ExitStatus::noMemory);
    }
}

}  // namespace frame
