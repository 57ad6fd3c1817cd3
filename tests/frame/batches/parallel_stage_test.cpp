// Conversion in batches on converting threads against the line loop on one thread: for inputs
// whose lines, line ends and entries are hard to cut, and batches, reads, buffers and lines so
// small that every edge is reached, both converters' output and console must be the same bytes.
#include "frame/batches/parallel_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "corpus_files.h"
#include "epd_to_pgn/converter.h"
#include "frame/console/console.h"
#include "frame/convert/line_loop.h"
#include "frame/io/byte_order_mark.h"
#include "frame/io/byte_stream.h"
#include "frame/io/line_reader.h"
#include "frame/io/text_writer.h"
#include "frame/run/in_memory.h"
#include "pgn_to_epd/converter.h"
#include "watchdog.h"

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string site(std::string_view text) { return "[Site \"" + std::string(text) + "\"]"; }
const std::string kFen = "[FEN \"4k3/8/8/8/8/8/8/4K3 w - - 0 1\"]";
const std::string kOtherFen = "[FEN \"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1\"]";

// A game as a tag section and movetext, its FEN tag among the tags or behind `movetextLines` lines.
std::string game(std::string_view siteText, int movetextLines, bool fenFirst = true) {
    std::string out = site(siteText) + "\n[Date \"1995.??.??\"]\n[Result \"1-0\"]\n";
    if (fenFirst) out += kFen + "\n";
    for (int i = 0; i < movetextLines; ++i) out += std::to_string(i + 1) + ". e4 e5 {a comment} 2. Nf3 Nc6\n";
    if (!fenFirst) out += kOtherFen + "\n";
    return out + "1-0\n\n";
}

// Lines for sevrak: with and without an id, one it skips, one it warns about, an empty one.
const std::string kEpdLines =
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 bm e5; id \"A.017\"; ce 35; pv e5 Nf3;\n"
    "4k3/8/8/8/8/8/8/4K3 b - - ce 12;\n"
    "\n"
    "4k3/8/8/8/8/8/8/4K3 b - - bm Kd7; id \"no terminator\n"
    "8/8/8/8/8/8/8/8 w - - bm Qxh7+!!abcdefghijk; id \"long bm\";\n"
    "6k1/5ppp/8/8/8/8/5PPP/6K1 w - - 0 1\n";

std::string withCrLf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Input {
    std::string name;
    std::string bytes;
};

std::vector<Input> trickyInputs() {
    const std::string x1998(1998, 'x');
    std::vector<Input> inputs = {
        {"empty", ""},
        {"only line ends", "\n\r\n\n\r\n"},
        {"EPD lines", repeated(kEpdLines, 4)},
        {"EPD lines in CR LF, the last without a line end",
         withCrLf(repeated(kEpdLines, 3)) + "4k3/8/8/8/8/8/8/4K3 b - -"},
        {"games, the last without a line end", game("bM e5 A.1", 1) + game("B.2", 0) + site("C.3") + "\n" + kFen},
        {"games in CR LF", withCrLf(game("A.1", 2) + game("?", 0) + game("cE 35 pV e5 bM e5 A.017", 3))},
        {"lone CRs, one at the end", "a\rb\n\r\n\r\r\n" + site("a\r") + "\r\r\n" + kFen + "\r\n" + site("b") + "\r" +
                                         kFen + "\n" + site("c") + "\n\r" + kFen + "\r\n" + kEpdLines + "x\r"},
        {"Ctrl-Z in the middle of a FEN tag",
         game("A.1", 1) + site("B.2") + "\n[FE\x1aN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n" + game("C.3", 0) + kEpdLines},
        {"Ctrl-Z at a line start behind a CR",
         kEpdLines + game("A.1", 0) + site("B.2") + "\r\x1a\n" + kFen + "\n" + game("C.3", 0)},
        {"zero bytes in Site lines", site("a\0b"s) + "\n" + kFen + "\n" + "[Si\0te \"hidden\"]\n"s + kFen + "\n" +
                                         site("c") + " \0"s + kFen + "\n" + kOtherFen + "\n" + kFen + "\0 "s +
                                         site("d") + "\n" + "\0"s + site("e") + "\n" + site("f") + "\n" + kFen + "\n" +
                                         "{x}\0 "s + site("g") + "\n" + kFen + "\n" + game("h", 0)},
        {"a Site and a FEN tag on one line, in either order",
         repeated(site("A") + "\n" + site("B") + " " + kFen + "\n" + kFen + " " + site("C") + "\n[Event \"x\"]\n" +
                      kFen + "\n" + site("D") + " " + kFen + "\n" + kOtherFen + "\n" + kFen + " " + site("E") + "\n" +
                      site("F") + "\n",
                  3)},
        {"Site lines without FEN lines", repeated(site("bM Nf3 dropped") + "\n", 12) + kFen + "\n" +
                                             repeated(site("?") + "\n[Event \"x\"]\n", 6) + game("last", 0) +
                                             site("never found") + "\n1. e4\n"},
        {"FEN lines behind long movetext", game("A.1", 120, false) + game("B.2", 0) + game("C.3", 90, false) +
                                               site("D.4") + "\n" + repeated("1. d4 d5 2. c4 e6\n", 80)},
        {"lines longer than the line buffer",
         std::string(4500, 'e') + "\n" + site(std::string(3000, 'i')) + "\n" + kFen + "\n" + x1998 + site("q") + "\n" +
             kFen + "\n" + site("p") + std::string(1990, ' ') + kFen + "\n" + kOtherFen + "\n" +
             std::string(1999, 'y') + "\n" + x1998 + "\r\n" + site("r") + "\n" + std::string(1989, ' ') + kFen + "\n" +
             game("s", 1) + std::string(2500, 'z')},
        // Lines of 99 and of 1999 characters read in pieces: the Site tag's first three characters end
        // the first piece, and nothing in either piece begins an entry.
        {"a Site tag across the edge of the line buffer",
         site("pending") + "\n" + std::string(96, 'x') + site("split") + "\n" + kFen + "\n" + site("pending too") +
             "\n" + std::string(1996, 'x') + site("split") + "\n" + kFen + "\n" + game("after", 0)},
        {"a byte-order mark", "\xEF\xBB\xBF" + game("A.1", 1) + kEpdLines},
    };
    // The fixtures of the programs' runs, made to reach their states.
    const fs::path golden = GOLDEN_DIR;
    for (const char* file :
         {"quorlin-states/input/states.pgn", "quorlin-verbose/input/suite.pgn", "quorlin-zero-bytes/input",
          "quorlin-games/input/games.pgn", "sevrak-default/input/suite.epd", "sevrak-text-mode/input/text.epd",
          "sevrak-zero-bytes/input"}) {
        fs::path path = golden / file;
        if (fs::is_directory(path)) path = *fs::directory_iterator(path);
        inputs.push_back({file, readFile(path)});
    }
    return inputs;
}

// The real files of the corpus: the EPD suites kept in the repository, or the game files beside it.
template <std::size_t n>
std::vector<Input> corpusInputs(const fs::path& folder, const char* const (&names)[n]) {
    std::vector<Input> inputs;
    for (const char* name : names) inputs.push_back({name, readFile(folder / name)});
    return inputs;
}

struct Shape {
    const char* name;
    frame::BatchShape batches;
    std::size_t lineCapacity;
    std::size_t chunk;  // the most bytes the input serves a read
    bool pausing;       // and says it would wait after each
    bool threads;       // the chain's reading and writing threads
    std::size_t inputLimit;
};

constexpr std::size_t kAll = static_cast<std::size_t>(-1);

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

frame::BatchShape batches(std::size_t workers, std::size_t batchBytes, std::size_t readBytes, std::size_t streamBytes) {
    frame::BatchShape shape;
    shape.workers = workers;
    shape.batchBytes = batchBytes;
    shape.readBytes = readBytes;
    shape.outputBytes = streamBytes;
    shape.consoleBytes = streamBytes;
    return shape;
}

// Outputs and consoles of 64 bytes: converters wait for the main thread to take what they wrote.
// Lines of 99 characters hold every tag of the games here whole, and cut the longer lines.
constexpr std::size_t kWide = frame::LineReader::kLineCapacity;
const Shape kShapes[] = {
    {"one worker, a byte at a time", batches(1, 1, 1, 64), 100, 1, false, false, 40000},
    {"four workers, batches of a byte, reads of 200", batches(4, 1, 200, 64), 100, kAll, false, false, kAll},
    {"four workers, batches of a byte, a pipe in chunks of 7", batches(4, 1, 64, 64), kWide, 7, true, false, 100000},
    {"two workers, batches of 17, reads of 5", batches(2, 17, 5, 64), kWide, 64, false, false, 100000},
    {"three workers, batches of 64, reads of a byte, a pipe", batches(3, 64, 1, 64), 100, 1, true, false, 40000},
    {"three workers, batches of 100, reads of 1000", batches(3, 100, 1000, 64), kWide, kAll, false, false, kAll},
    {"four workers, lines of a character", batches(4, 8, 16, 64), 2, 5, false, false, 20000},
    {"four workers, batches of 32, a pipe in chunks of 100", batches(4, 32, 64, 64), kWide, 100, true, true, 200000},
    {"four workers, batches of 256", batches(4, 256, 4096, 1 << 15), kWide, 4096, false, true, kAll},
    // A room of 1 KiB that the output and the messages share as the batches before needed it, and
    // batches of at most 2 KiB made as small as fills it: both move as the inputs change.
    {"four workers, batches sized to a shared room of 1 KiB", batches(4, 2048, 256, 512), kWide, 300, false, true,
     kAll},
};

struct Converted {
    std::string output, console;
};

template <typename C>
Converted inOneThread(std::string_view input, const frame::Options& options, const frame::ChainShape& chain) {
    C converter;
    frame::StringSink output, console;
    frame::convertBytes(converter, input, options, output, console, chain);
    return {output.bytes, console.bytes};
}

template <typename C>
Converted inBatches(std::string_view input, const frame::Options& options, const frame::ChainShape& chain,
                    const Shape& shape) {
    frame::Converters<C> converters;
    frame::StringSink output, console;
    frame::MemorySource source(input, shape.chunk, shape.pausing);
    const watchdog::Watchdog watch(std::string("the batches to be converted, in the shape: ") + shape.name);
    frame::convertInBatches(converters, source, options, output, console, chain, shape.batches, shape.pausing);
    return {output.bytes, console.bytes};
}

// Where two texts part, with what each has there.
std::string firstDifference(const std::string& expected, const std::string& got) {
    std::size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
    const std::size_t from = at < 60 ? 0 : at - 60;
    return "they part at byte " + std::to_string(at) + " (sizes " + std::to_string(expected.size()) + " and " +
           std::to_string(got.size()) + ")\n  expected: ..." + expected.substr(from, 120) + "\n  got:      ..." +
           got.substr(from, 120);
}

template <typename C>
void expectSameBytes(const std::vector<Input>& inputs, const Shape& shape) {
    frame::ChainShape chain = frame::kInMemoryShape;
    chain.lineCapacity = shape.lineCapacity;
    chain.threads = shape.threads;
    // The defaults generate an id from the entry number where a line has none; "i" puts one on
    // every record, "V" the entry number on the console for every field read.
    for (const char* letters : {"", "iV"}) {
        const frame::Options options = frame::parseOptions(letters);
        for (const Input& input : inputs) {
            SCOPED_TRACE(input.name + ", options \"" + letters + "\"");
            const std::string_view bytes = std::string_view(input.bytes).substr(0, shape.inputLimit);
            const Converted expected = inOneThread<C>(bytes, options, chain);
            const Converted got = inBatches<C>(bytes, options, chain, shape);
            EXPECT_TRUE(got.output == expected.output) << "output: " << firstDifference(expected.output, got.output);
            EXPECT_TRUE(got.console == expected.console)
                << "console: " << firstDifference(expected.console, got.console);
        }
    }
}

class InBatches : public testing::TestWithParam<Shape> {};

TEST_P(InBatches, SevrakWritesTheBytesOfTheOneThreadRun) {
    expectSameBytes<epd_to_pgn::EpdToPgnConverter>(trickyInputs(), GetParam());
}

TEST_P(InBatches, QuorlinWritesTheBytesOfTheOneThreadRun) {
    expectSameBytes<pgn_to_epd::PgnToEpdConverter>(trickyInputs(), GetParam());
}

TEST_P(InBatches, BothOnTheCorpusEpdSuitesWriteTheBytesOfTheOneThreadRun) {
    for (const char* name : corpus_files::kEpdNames) ASSERT_TRUE(fs::exists(corpus_files::kEpdSuites / name)) << name;
    const std::vector<Input> corpus = corpusInputs(corpus_files::kEpdSuites, corpus_files::kEpdNames);
    expectSameBytes<epd_to_pgn::EpdToPgnConverter>(corpus, GetParam());
    expectSameBytes<pgn_to_epd::PgnToEpdConverter>(corpus, GetParam());
}

TEST_P(InBatches, BothOnTheCorpusGameFilesWriteTheBytesOfTheOneThreadRun) {
    for (const char* name : corpus_files::kGameNames)
        if (const std::string why = corpus_files::missingGameFile(name); !why.empty()) GTEST_SKIP() << why;
    const std::vector<Input> corpus = corpusInputs(corpus_files::kGameFiles, corpus_files::kGameNames);
    expectSameBytes<epd_to_pgn::EpdToPgnConverter>(corpus, GetParam());
    expectSameBytes<pgn_to_epd::PgnToEpdConverter>(corpus, GetParam());
}

// The input's bytes, then a read error, as a disk or a pipe may end.
class FailingAtEnd final : public frame::ByteSource {
public:
    FailingAtEnd(std::string_view bytes, std::size_t chunk, bool pausing) : bytes_(bytes, chunk, pausing) {}
    bool wouldWait() override { return bytes_.wouldWait(); }
    std::ptrdiff_t read(char* data, std::size_t size) override {
        const std::ptrdiff_t got = bytes_.read(data, size);
        return got == 0 ? -1 : got;
    }

private:
    frame::MemorySource bytes_;
};

struct Counted {
    std::int64_t entries = 0;
    bool readError = false;
    Converted converted;
};

template <typename C>
Counted countedInOneThread(frame::EntryCounting counting, std::string_view input, const frame::Options& options,
                           std::size_t lineCapacity) {
    FailingAtEnd source(input, kAll, false);
    frame::ByteOrderMarkSkip markSkip(source);
    frame::LineReader reader(markSkip, lineCapacity);
    frame::StringSink outputSink, consoleSink;
    frame::TextWriter output(outputSink, 1 << 14);
    frame::Console console(consoleSink);
    C converter;
    frame::LineContext context{reader, output, console, options};
    frame::runLineLoop(reader, context, converter, counting);
    output.flush();
    console.flush();
    return {context.entryNumber, reader.readError(), {outputSink.bytes, consoleSink.bytes}};
}

template <typename C>
Counted countedInBatches(frame::EntryCounting counting, std::string_view input, const frame::Options& options,
                         const Shape& shape) {
    const watchdog::Watchdog watch(std::string("the batches to be converted up to a read error, in the shape: ") +
                                   shape.name);
    frame::Converters<C> converters;
    frame::BatchShape batchShape = shape.batches;
    batchShape.lineCapacity = shape.lineCapacity;
    frame::ParallelStage stage(converters, counting, options, batchShape);
    EXPECT_TRUE(stage.allocated());
    EXPECT_TRUE(stage.start());
    FailingAtEnd source(input, shape.chunk, shape.pausing);
    frame::StringSink outputSink, consoleSink;
    frame::ChainShape chainShape = frame::kInMemoryShape;
    chainShape.lineCapacity = shape.lineCapacity;
    frame::IoChain chain(source, outputSink, chainShape);
    EXPECT_TRUE(chain.allocated());
    frame::Console console(consoleSink);
    chain.start();
    const frame::ParallelStage::Result result = stage.convert(chain, console, shape.pausing);
    chain.finishInput();
    chain.finishOutput();
    console.flush();
    return {result.entries, result.readError, {outputSink.bytes, consoleSink.bytes}};
}

// The entry count at the end is the closing line's; an input that ends in lines of no record
// (empty lines, Site lines without FEN lines) shows a wrong one only there.
template <typename C>
void expectSameCount(frame::EntryCounting counting, const Shape& shape) {
    const frame::Options options = frame::parseOptions("");
    for (const Input& input : trickyInputs()) {
        SCOPED_TRACE(input.name);
        const std::string_view bytes = std::string_view(input.bytes).substr(0, shape.inputLimit);
        const Counted expected = countedInOneThread<C>(counting, bytes, options, shape.lineCapacity);
        const Counted got = countedInBatches<C>(counting, bytes, options, shape);
        EXPECT_EQ(expected.entries, got.entries);
        EXPECT_EQ(expected.readError, got.readError);
        EXPECT_TRUE(got.converted.output == expected.converted.output)
            << "output: " << firstDifference(expected.converted.output, got.converted.output);
        EXPECT_TRUE(got.converted.console == expected.converted.console)
            << "console: " << firstDifference(expected.converted.console, got.converted.console);
    }
}

TEST_P(InBatches, BothCountTheEntriesAndSeeTheReadErrorOfTheOneThreadRun) {
    expectSameCount<epd_to_pgn::EpdToPgnConverter>(frame::EntryCounting::perLine, GetParam());
    expectSameCount<pgn_to_epd::PgnToEpdConverter>(frame::EntryCounting::byConverter, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shapes, InBatches, testing::ValuesIn(kShapes), [](const testing::TestParamInfo<Shape>& shape) {
    std::string name;
    for (const char* c = shape.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// A pipe that pauses after every chunk and fails after its last.
class PausingThenFailing final : public frame::ByteSource {
public:
    explicit PausingThenFailing(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
    bool wouldWait() override { return next_ < chunks_.size(); }
    std::ptrdiff_t read(char* data, std::size_t size) override {
        if (next_ == chunks_.size()) return -1;
        const std::string& chunk = chunks_[next_++];
        std::memcpy(data, chunk.data(), std::min(size, chunk.size()));
        return static_cast<std::ptrdiff_t>(chunk.size());
    }

private:
    std::vector<std::string> chunks_;
    std::size_t next_ = 0;
};

// The entry in progress when the pipe paused meets a Site line without its line end, then a read
// error: the reader never hands that line over, so the entry ends with the input, as on one thread
// ("Unexpected end of file"), not as in front of a new entry.
TEST(InBatchesAtAReadError, APartlyReadSiteLineBeginsNoEntry) {
    const std::vector<std::string> chunks = {"[Site \"?\"]\n1. e4 e5\n", "[Site \"?\"]"};
    const frame::Options options = frame::parseOptions("");
    const Counted expected = countedInOneThread<pgn_to_epd::PgnToEpdConverter>(frame::EntryCounting::byConverter,
                                                                               chunks[0] + chunks[1], options, kWide);
    const watchdog::Watchdog watch("the batches of a pausing pipe to end at its read error");
    frame::Converters<pgn_to_epd::PgnToEpdConverter> converters;
    frame::ParallelStage stage(converters, frame::EntryCounting::byConverter, options,
                               batches(2, 1 << 10, 1 << 10, 1 << 12));
    ASSERT_TRUE(stage.allocated());
    ASSERT_TRUE(stage.start());
    PausingThenFailing source(chunks);
    frame::StringSink outputSink, consoleSink;
    frame::IoChain chain(source, outputSink, frame::kInMemoryShape);
    frame::Console console(consoleSink);
    chain.start();
    const frame::ParallelStage::Result result = stage.convert(chain, console, true);
    chain.finishInput();
    chain.finishOutput();
    console.flush();
    EXPECT_TRUE(result.readError);
    EXPECT_EQ(expected.converted.console, consoleSink.bytes);
}

// A pipe whose writer gives its first bytes and then pauses, until release(): then the rest, and
// the end. Asked and read from the run's thread while the test looks on from its own.
class HeldPipe final : public frame::ByteSource {
public:
    HeldPipe(std::string first, std::string rest) : first_(std::move(first)), rest_(std::move(rest)) {}
    bool wouldWait() override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return served_ == first_.size() && !released_;
    }
    std::ptrdiff_t read(char* data, std::size_t size) override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return served_ < first_.size() || released_; });
        const std::string all = first_ + rest_;
        const std::size_t n = std::min(size, (released_ ? all.size() : first_.size()) - served_);
        all.copy(data, n, served_);
        served_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    void cancel() override { release(); }
    void release() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string first_, rest_;
    std::size_t served_ = 0;
    bool released_ = false;
};

// A console that the test reads while the run writes it.
class SharedSink final : public frame::ByteSink {
public:
    bool write(const char* data, std::size_t size) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        bytes_.append(data, size);
        return true;
    }
    std::string now() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

private:
    std::mutex mutex_;
    std::string bytes_;
};

// Somebody watches a run fed by a pipe that pauses: what the lines that came made on the console
// shows while the input waits, not once more input has come. For quorlin the entry is not over
// (its FEN tag is still to come), so the batch that holds it is not done either.
TEST(InBatchesFromAPausingPipe, TheMessagesOfTheLinesThatCameShowWhileTheInputWaits) {
    const struct {
        const char* program;
        std::string first, rest;
        std::string shown;  // on the console before the rest comes
    } cases[] = {
        {"quorlin", site("cE 35 x.1") + "\n", "[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n",
         "entry 1:cE: >35< \r\nentry 1: id: >x.1< \r\n"},
        {"sevrak", "8/8/8/8/8/8/8/8 w - - ce 35; id \"x.1\";\n", "4k3/8/8/8/8/8/8/4K3 b - -\n",
         "entry 1:fen: >8/8/8/8/8/8/8/8 w - -< \r\nentry 1:id: >x.1< \r\n"},
    };
    const frame::Options options = frame::parseOptions("V");
    // The collector in line on the main thread, and on a thread of its own where the chain may have threads.
    for (const auto& [c, threads] :
         {std::pair{cases[0], false}, {cases[0], true}, {cases[1], false}, {cases[1], true}}) {
        SCOPED_TRACE(std::string(c.program) + (threads ? ", the collector on its own thread" : ", collected in line"));
        frame::ChainShape chain = frame::kInMemoryShape;
        chain.threads = threads;
        const bool quorlin = c.program == std::string("quorlin");
        const Converted expected =
            quorlin ? inOneThread<pgn_to_epd::PgnToEpdConverter>(c.first + c.rest, options, frame::kInMemoryShape)
                    : inOneThread<epd_to_pgn::EpdToPgnConverter>(c.first + c.rest, options, frame::kInMemoryShape);
        ASSERT_NE(std::string::npos, expected.console.find(c.shown)) << expected.console;
        HeldPipe pipe(c.first, c.rest);
        SharedSink console;
        frame::StringSink output;
        frame::Converters<pgn_to_epd::PgnToEpdConverter> quorlins;
        frame::Converters<epd_to_pgn::EpdToPgnConverter> sevraks;
        frame::ConverterPool& converters = quorlin ? static_cast<frame::ConverterPool&>(quorlins) : sevraks;
        std::thread run([&] {
            frame::convertInBatches(converters, pipe, options, output, console, chain,
                                    batches(2, 1 << 10, 1 << 10, 1 << 12), true);
        });
        const auto until = std::chrono::steady_clock::now() + watchdog::bound();
        while (console.now().find(c.shown) == std::string::npos && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::string shownWhileWaiting = console.now();
        pipe.release();
        {
            const watchdog::Watchdog watch("the batches to end once the input has ended");
            run.join();
        }
        EXPECT_NE(std::string::npos, shownWhileWaiting.find(c.shown))
            << "while the input waited the console showed only: " << shownWhileWaiting;
        EXPECT_EQ(expected.console, console.now());
        EXPECT_EQ(expected.output, output.bytes);
    }
}

// Nobody watches this run, yet what the batches that came made is in the file while the input
// waits: the collector writes a batch as soon as its converter is done, not at the main thread's
// next turn, which comes only once more input has come.
TEST(InBatchesFromAPausingPipe, TheOutputOfTheBatchesDoneIsWrittenWhileTheInputWaits) {
    const std::string first = "8/8/8/8/8/8/8/8 w - - ce 35; id \"x.1\";\n4k3/8/8/8/8/8/8/4K3 b - -\n";
    const std::string rest = "4k3/8/8/8/8/8/8/4K3 w - - id \"x.3\";\n";
    const frame::Options options = frame::parseOptions("");
    const Converted expected = inOneThread<epd_to_pgn::EpdToPgnConverter>(first + rest, options, frame::kInMemoryShape);
    const std::string shown = inOneThread<epd_to_pgn::EpdToPgnConverter>(first, options, frame::kInMemoryShape).output;
    ASSERT_EQ(0u, expected.output.find(shown));
    frame::ChainShape chain = frame::kInMemoryShape;
    chain.threads = true;  // the collector runs on its own thread
    HeldPipe pipe(first, rest);
    SharedSink output;
    frame::StringSink console;
    frame::Converters<epd_to_pgn::EpdToPgnConverter> converters;
    std::thread run([&] {
        frame::convertInBatches(converters, pipe, options, output, console, chain,
                                batches(2, 1 << 10, 1 << 10, 1 << 12), false);
    });
    const auto until = std::chrono::steady_clock::now() + watchdog::bound();
    while (output.now() != shown && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string writtenWhileWaiting = output.now();
    pipe.release();
    {
        const watchdog::Watchdog watch("the batches to end once the input has ended");
        run.join();
    }
    EXPECT_EQ(shown, writtenWhileWaiting);
    EXPECT_EQ(expected.output, output.now());
    EXPECT_EQ(expected.console, console.bytes);
}

// Only some of the converting threads can be had (a memory limit leaves room for two readers of
// the size asked for, and their stacks, not for four): the batches go to those that started, and
// the run gives the bytes of the one-thread run. In a child process, under an address-space limit
// of its own; a run that sends a batch to a thread that never started waits for ever, and is
// killed once the bound has passed.
// The room is measured from what the process has mapped, in a process of its own, started afresh:
// in one that earlier tests ran in, what their threads left reserved is counted as taken, and the
// room then holds every converting thread.
constexpr const char* kFreshProcess = "SEVRAK_TEST_FRESH_PROCESS";

// Waits for the child process to end, within the bound: its raw wait status, or nothing when it
// was still running and has been killed.
std::optional<int> childEndsWithin(pid_t child) {
    int raw = 0;
    const auto until = std::chrono::steady_clock::now() + watchdog::bound();
    while (::waitpid(child, &raw, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &raw, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return raw;
}

TEST(InBatchesOnSomeOfTheThreads, TheBatchesGoOnlyToTheConvertingThreadsThatStarted) {
    if (watchdog::kSanitizerScale > 1) GTEST_SKIP() << "skipped: a sanitizer's runtime does not run under a limit";
#ifdef SEVRAK_TEST_EMULATOR
    GTEST_SKIP() << "skipped: under " SEVRAK_TEST_EMULATOR " the guest's address-space limit sets nothing";
#endif
    if (!std::getenv(kFreshProcess)) {
        // This test program again, running this test alone; what it prints comes back here.
        const testing::TestInfo* self = testing::UnitTest::GetInstance()->current_test_info();
        std::string filter = std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
        std::string program = "/proc/self/exe", fresh = std::string(kFreshProcess) + "=1";
        char* argv[] = {program.data(), filter.data(), nullptr};
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back(fresh.data());
        env.push_back(nullptr);
        int out[2];
        ASSERT_EQ(0, ::pipe(out));
        ::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_LE(0, child);
        if (child == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::execve(program.c_str(), argv, env.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string printed;
        char buffer[4096];
        for (pollfd p{out[0], POLLIN, 0}; ::poll(&p, 1, static_cast<int>(watchdog::bound().count())) > 0;) {
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got <= 0) break;
            printed.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(out[0]);
        const std::optional<int> raw = childEndsWithin(child);
        if (!raw)
            FAIL() << "the test in a fresh process was still running after " << watchdog::seconds(watchdog::bound())
                   << " s:\n"
                   << printed;
        ASSERT_TRUE(WIFEXITED(*raw) && WEXITSTATUS(*raw) == 0) << printed;
        if (printed.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << printed;
        return;
    }
    std::string input;
    for (int i = 0; i < 2000; ++i) input += game("cE 1 pV e4 bM e4 id" + std::to_string(i), 1);
    const frame::Options options = frame::parseOptions("");
    const Converted expected = inOneThread<pgn_to_epd::PgnToEpdConverter>(input, options, frame::kInMemoryShape);
    pthread_attr_t attr;
    std::size_t stack = 0;
    ASSERT_EQ(0, ::pthread_getattr_default_np(&attr));
    ::pthread_attr_getstacksize(&attr, &stack);
    ::pthread_attr_destroy(&attr);
    constexpr std::size_t kReaderLine = std::size_t{16} << 20;  // each converter's line buffer
    ::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_LE(0, child);
    if (child == 0) {
        // The child: its status says what came of it, 0 the same bytes, 3 no thread started.
        frame::Converters<pgn_to_epd::PgnToEpdConverter> converters;
        frame::BatchShape shape = batches(4, 1 << 10, 1 << 10, 1 << 12);
        shape.lineCapacity = kReaderLine;
        frame::ParallelStage stage(converters, frame::EntryCounting::byConverter, options, shape);
        frame::MemorySource source(input);
        frame::StringSink outputSink, consoleSink;
        outputSink.bytes.reserve(2 * expected.output.size());
        consoleSink.bytes.reserve(2 * expected.console.size() + 4096);
        frame::IoChain chain(source, outputSink, frame::kInMemoryShape);
        frame::Console console(consoleSink);
        if (!stage.allocated() || !chain.allocated()) ::_exit(4);
        // Room for two readers and their threads' stacks, with a few MiB to spare.
        std::ifstream status("/proc/self/statm");
        std::size_t pages = 0;
        status >> pages;
        const std::size_t room = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) +
                                 2 * (kReaderLine + stack + (std::size_t{1} << 20)) + (std::size_t{6} << 20);
        const rlimit limit{room, room};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(5);
        if (!stage.start()) ::_exit(3);
        // The converting threads that started, this thread aside.
        std::size_t started = 0;
        for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++started;
        if (started - 1 >= 4) ::_exit(6);
        chain.start();
        stage.convert(chain, console, false);
        chain.finishInput();
        chain.finishOutput();
        console.flush();
        ::_exit(outputSink.bytes == expected.output && consoleSink.bytes == expected.console ? 0 : 1);
    }
    const std::optional<int> raw = childEndsWithin(child);
    if (!raw)
        FAIL() << "still converting after " << watchdog::seconds(watchdog::bound())
               << " s: a batch went to a converting thread that never started";
    ASSERT_TRUE(WIFEXITED(*raw)) << "ended by signal " << WTERMSIG(*raw);
    if (WEXITSTATUS(*raw) == 3) GTEST_SKIP() << "skipped: under the limit not one converting thread started";
    if (WEXITSTATUS(*raw) == 5) GTEST_SKIP() << "skipped: the address-space limit could not be set here";
    EXPECT_EQ(0, WEXITSTATUS(*raw)) << "1: other bytes than the one-thread run's; 4: no stage; "
                                       "6: every converting thread started";
}

// A sink that takes `limit` bytes and fails every write after.
class FailingSink final : public frame::ByteSink {
public:
    explicit FailingSink(std::size_t limit) : limit_(limit) {}
    bool write(const char* data, std::size_t size) override {
        if (bytes.size() + size > limit_) return false;
        bytes.append(data, size);
        return true;
    }
    std::string bytes;

private:
    std::size_t limit_;
};

// Once a write fails the batches stop, and what reached the file is the start of the one-thread
// run's output, with no message about the entry in progress: with and without the chain's
// threads, from a file or a pausing pipe.
TEST(InBatchesAtAFailedWrite, TheFileHoldsTheStartOfTheOneThreadOutput) {
    std::string input;
    for (int i = 0; i < 3000; ++i) input += game("cE 1 pV e4 bM e4 id" + std::to_string(i), 3);
    const frame::Options options = frame::parseOptions("");
    frame::StringSink wholeOutput, wholeConsole;
    pgn_to_epd::PgnToEpdConverter converter;
    frame::convertBytes(converter, input, options, wholeOutput, wholeConsole);
    for (const bool threads : {false, true}) {
        for (const std::size_t limit : {std::size_t{0}, std::size_t{100}, std::size_t{5000}, std::size_t{40000}}) {
            for (const bool pausing : {false, true}) {
                SCOPED_TRACE(std::to_string(limit) + (threads ? " threads" : "") + (pausing ? " pausing" : ""));
                frame::Converters<pgn_to_epd::PgnToEpdConverter> converters;
                frame::ChainShape chain = frame::kInMemoryShape;
                chain.threads = threads;
                FailingSink output(limit);
                frame::StringSink console;
                frame::MemorySource source(input, 333, pausing);
                const watchdog::Watchdog watch("the batches to stop after a failed write");
                frame::convertInBatches(converters, source, options, output, console, chain, batches(4, 256, 128, 64),
                                        pausing);
                EXPECT_TRUE(wholeOutput.bytes.starts_with(output.bytes));
                EXPECT_GT(wholeOutput.bytes.size(), output.bytes.size());
                // The entry the stop cuts short did not meet the end of its file.
                EXPECT_EQ(std::string::npos, console.bytes.find("Unexpected end of file")) << console.bytes;
            }
        }
    }
}

// A pipe that gives its first bytes and then waits for more until it is cancelled, as a pipe
// whose writer has paused does: then it gives 0, as every read after. It says when a read waits.
class PausedPipe final : public frame::ByteSource {
public:
    explicit PausedPipe(std::string first) : first_(std::move(first)) {}
    bool wouldWait() override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return served_ && !cancelled_;
    }
    std::ptrdiff_t read(char* data, std::size_t size) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!served_) {
            served_ = true;
            const std::size_t n = std::min(size, first_.size());
            first_.copy(data, n);
            first_.erase(0, n);
            served_ = first_.empty();
            return static_cast<std::ptrdiff_t>(n);
        }
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return cancelled_; });
        return 0;
    }
    void cancel() override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        changed_.notify_all();
    }
    // Returns once a read waits for the bytes that do not come, or the bound has passed.
    bool awaitWaitingRead() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, watchdog::bound(), [&] { return waiting_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string first_;
    bool served_ = false;
    bool waiting_ = false;
    bool cancelled_ = false;
};

// An output that fails its first write, once the input's read waits.
class FailingOnceInputWaits final : public frame::ByteSink {
public:
    explicit FailingOnceInputWaits(PausedPipe& input) : input_(input) {}
    bool write(const char*, std::size_t) override {
        waited = input_.awaitWaitingRead();
        return false;
    }
    bool waited = false;

private:
    PausedPipe& input_;
};

// The write fails while the input waits on a paused pipe: the failure ends that read, and the
// entry in progress is cut short where the run stopped, as after any failed write; it did not
// meet the end of its file.
TEST(InBatchesAtAFailedWrite, TheReadThatTheFailureEndsIsNoEndOfTheInput) {
    const std::string input = game("cE 1 id first", 1) + site("second") + "\n[Date \"1995.??.??\"]\n";
    const frame::Options options = frame::parseOptions("");
    frame::Converters<pgn_to_epd::PgnToEpdConverter> converters;
    frame::ChainShape chain = frame::kInMemoryShape;
    chain.threads = true;  // the batches' writing thread, on which the write fails
    PausedPipe pipe(input);
    FailingOnceInputWaits output(pipe);
    frame::StringSink console;
    {
        const watchdog::Watchdog watch("the failed write to end the read that waits");
        frame::convertInBatches(converters, pipe, options, output, console, chain,
                                batches(2, 1 << 10, 1 << 10, 1 << 12), true);
    }
    ASSERT_TRUE(output.waited) << "the write came before the read waited";
    EXPECT_EQ(std::string::npos, console.bytes.find("Unexpected end of file")) << console.bytes;
}

}  // namespace
