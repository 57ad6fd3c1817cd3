// The progress line of a run on a terminal: its text, when it is drawn, and how the messages of the
// run take it away; and the stage of the I/O chain that drives it.
#include "frame/console/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "frame/chain/io_chain.h"
#include "frame/console/console.h"
#include "frame/convert/line_loop.h"
#include "frame/io/byte_stream.h"
#include "watchdog.h"

namespace {

using frame::ProgressMeter;
using frame::ProgressState;
using std::chrono::milliseconds;

std::string line(const ProgressState& state, int columns = 200) {
    char buffer[frame::kProgressCapacity];
    return std::string(frame::formatProgress(buffer, state, columns));
}

TEST(ProgressLine, SaysEntriesBytesRateAndWithASizeShareAndTimeLeft) {
    const struct {
        ProgressState state;
        const char* text;
    } cases[] = {
        {{12345, 12'345'678, -1, 2000}, "12345 positions, 12.3 MB read at 6.1 MB/s"},
        {{12345, 12'345'678, 33'000'000, 2000}, "12345 positions, 12.3 MB read at 6.1 MB/s, 37% done, 0:03 left"},
        {{0, 0, 5000, 1000}, "0 positions, 0 B read at 0 B/s, 0% done"},
        {{7, 999, -1, 1000}, "7 positions, 999 B read at 999 B/s"},
        {{7, 1000, -1, 1000}, "7 positions, 1.0 kB read at 1.0 kB/s"},
        // A unit is shown once it is reached: cut, not rounded up into the next one.
        {{7, 999'999, -1, 1000}, "7 positions, 999.9 kB read at 999.9 kB/s"},
        {{7, 1'000'000, -1, 1000}, "7 positions, 1.0 MB read at 1.0 MB/s"},
        {{7, 2'500'000'000, -1, 4000}, "7 positions, 2.5 GB read at 625.0 MB/s"},
        {{1, 1'000'000, 4'000'000'000, 1000}, "1 positions, 1.0 MB read at 1.0 MB/s, 0% done, 1:06:39 left"},
        {{1, 1'000'000, 62'307'000'000, 1000}, "1 positions, 1.0 MB read at 1.0 MB/s, 0% done, 17:18:26 left"},
        {{1, 60'000, 120'000, 60'000}, "1 positions, 60.0 kB read at 1.0 kB/s, 50% done, 1:00 left"},
        // An input that grew while it was read: done, nothing left.
        {{40000, 5000, 4000, 1000}, "40000 positions, 5.0 kB read at 5.0 kB/s, 100% done, 0:00 left"},
        {{0, 1, -1, 0}, "0 positions, 1 B read at 1.0 kB/s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, line(c.state));
    }
}

TEST(ProgressLine, FitsInTheTerminalLessOneColumnWhateverTheNumbers) {
    const ProgressState sized{12345, 12'345'678, 33'000'000, 2000}, unsized{12345, 12'345'678, -1, 2000};
    // A narrow terminal loses the rate first, then the bytes read, then the time left, then the share.
    const struct {
        const ProgressState& state;
        int columns;
        const char* text;
    } cases[] = {
        {sized, 63, "12345 positions, 12.3 MB read at 6.1 MB/s, 37% done, 0:03 left"},
        {sized, 62, "12345 positions, 12.3 MB read, 37% done, 0:03 left"},
        {sized, 51, "12345 positions, 12.3 MB read, 37% done, 0:03 left"},
        {sized, 50, "12345 positions, 37% done, 0:03 left"},
        {sized, 37, "12345 positions, 37% done, 0:03 left"},
        {sized, 36, "12345 positions, 37% done"},
        {sized, 25, "12345 positions"},
        {sized, 16, "12345 positions"},
        {sized, 10, "12345 pos"},
        {sized, 1, ""},
        {unsized, 42, "12345 positions, 12.3 MB read at 6.1 MB/s"},
        {unsized, 41, "12345 positions, 12.3 MB read"},
        {unsized, 29, "12345 positions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        EXPECT_EQ(c.text, line(c.state, c.columns));
    }
    EXPECT_EQ(line(sized), line(sized, 0)) << "an unknown width is taken as 80";
    const std::string wide = line({1'000'000'000'000'000'000, 1'000'000, 1'000'000'000'000'000, 1000}, 0);
    EXPECT_LE(wide.size(), 79u) << wide;
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    for (const ProgressState& huge :
         {ProgressState{most, most, 1, 1}, ProgressState{most, 1, most, most}, ProgressState{most, most, most, 0}}) {
        const std::string text = line(huge, 10'000);
        EXPECT_LT(text.size(), frame::kProgressCapacity) << text;
        EXPECT_TRUE(text.starts_with("9223372036854775807 positions, ")) << text;
    }
}

// A meter on a terminal's console in memory, its clock and its count of stops in the test's hands.
struct Metered {
    frame::StringSink sink;
    frame::StatusLineSink terminal{sink};
    frame::Console console{terminal};
    ProgressMeter::Clock::time_point start{};
    std::atomic<std::uint64_t> continues{0};
    ProgressMeter meter{console, terminal, -1, 4'000'000, start, &continues};
    void read(std::size_t bytes, int atMs) { meter.advance(bytes, start + milliseconds(atMs)); }
    std::string taken() { return std::exchange(sink.bytes, {}); }
};

std::string erased(std::size_t width) { return "\r" + std::string(width, ' ') + "\r"; }

TEST(ProgressMeter, FirstAfterASecondThenAtMostFourTimesASecond) {
    Metered m;
    m.meter.tell(10);
    m.read(100'000, 0);
    m.read(100'000, 999);
    EXPECT_EQ("", m.taken()) << "a run shorter than a second shows nothing";
    m.meter.tell(20);
    m.read(100'000, 1000);
    const std::string first = "20 positions, 300.0 kB read at 300.0 kB/s, 7% done, 0:12 left";
    EXPECT_EQ(first, m.taken());
    m.read(100'000, 1249);
    EXPECT_EQ("", m.taken());
    m.meter.tell(30);
    m.read(100'000, 1250);
    EXPECT_EQ(erased(first.size()) + "30 positions, 500.0 kB read at 400.0 kB/s, 12% done, 0:09 left", m.taken());
}

// Stopped (Ctrl-Z) and gone on (fg) between two reads: the time between them is not running time,
// and the rate and the time left are what they were before the stop.
TEST(ProgressMeter, TheRateCountsRunningTimeOnly) {
    Metered m;
    m.read(1'000'000, 1000);
    EXPECT_EQ("0 positions, 1.0 MB read at 1.0 MB/s, 25% done, 0:03 left", m.taken());
    m.continues = 1;
    m.read(1'000'000, 61'000);
    EXPECT_EQ(erased(57) + "0 positions, 2.0 MB read at 2.0 MB/s, 50% done, 0:01 left", m.taken())
        << "a minute stopped";
    m.read(1'000'000, 61'500);
    EXPECT_EQ(erased(57) + "0 positions, 3.0 MB read at 2.0 MB/s, 75% done, 0:01 left", m.taken()) << "counted once";
}

TEST(ProgressMeter, AMessageTakesTheLineAwayAndTheNextReadRedrawsIt) {
    Metered m;
    m.read(1000, 1000);
    const std::string shown = m.taken();
    ASSERT_FALSE(shown.empty());
    // The message and what takes the line away go out in one write.
    m.console.report("entry %d:bm: >%s< \n", {7, "e5"});
    EXPECT_EQ(erased(shown.size()) + "entry 7:bm: >e5< \r\n", m.taken());
    m.console.report("next\n");
    EXPECT_EQ("next\r\n", m.taken()) << "a line taken away is not taken away again";
    m.read(1000, 1250);
    EXPECT_EQ("0 positions, 2.0 kB read at 1.6 kB/s, 0% done, 41:39 left", m.taken())
        << "drawn afresh, nothing to blank";
}

TEST(ProgressMeter, NeverInsideAMessageThatPrintBegan) {
    Metered m;
    m.console.print("skipping entry %d:Unexpected end of FEN string:\n", {3});
    m.read(1000, 1000);
    m.read(1000, 1500);
    m.console.report("%s\n", {"bad"});
    EXPECT_EQ("skipping entry 3:Unexpected end of FEN string:\r\nbad\r\n", m.taken());
    m.read(1000, 1600);
    EXPECT_EQ("0 positions, 3.0 kB read at 1.8 kB/s, 0% done, 35:32 left", m.taken())
        << "the line held back comes at the next read";
}

TEST(ProgressMeter, FinishTakesTheLineAwayForGood) {
    Metered m;
    m.read(1000, 1000);
    const std::string shown = m.taken();
    m.meter.finish();
    EXPECT_EQ(erased(shown.size()), m.taken());
    m.read(1000, 5000);
    m.console.report("3 positions\n");
    EXPECT_EQ("3 positions\r\n", m.taken());
    m.meter.finish();
    EXPECT_EQ("", m.taken()) << "nothing to take away";
}

// The batches' way: the main thread reads through the meter, which only counts, while the
// collector tells the entry numbers and so draws the line, on its own thread. Started two
// seconds ago, a tell draws at once.
TEST(ProgressMeter, DrawnWhenToldItShowsTheBytesReadOnAnotherThread) {
    frame::StringSink sink;
    frame::StatusLineSink terminal{sink};
    frame::Console console{terminal};
    ProgressMeter meter{console, terminal, -1, -1, ProgressMeter::Clock::now() - std::chrono::seconds(2)};
    const std::string input(100'000, 'x');
    frame::MemorySource source(input, 1000);
    frame::ByteSource& read = meter.tap(source);
    meter.drawWhenTold();
    const auto readOn = [&](int blocks) {
        char block[1000];
        for (int i = 0; i < blocks && read.read(block, sizeof block) > 0; ++i) {
        }
    };
    std::thread first(readOn, 50);
    first.join();
    EXPECT_EQ("", sink.bytes) << "a read draws nothing";
    // The rest read while the entry numbers are told, as the collector tells them; then, once a
    // redraw is due again, the line counts every byte.
    std::atomic<bool> readAll{false};
    std::thread rest([&] {
        readOn(1000);
        readAll = true;
    });
    for (std::int64_t told = 1; !readAll; ++told) meter.tell(told);
    rest.join();
    std::this_thread::sleep_for(ProgressMeter::kRedrawn + milliseconds(50));
    sink.bytes.clear();
    meter.tell(42);
    EXPECT_NE(std::string::npos, sink.bytes.find("42 positions, 100.0 kB read at ")) << sink.bytes;
}

TEST(StatusLineSink, AWriteOfAnySizeComesWholeBehindTheBlanks) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, frame::Console::kCapacity, std::size_t{100'000}}) {
        SCOPED_TRACE(size);
        frame::StringSink sink;
        frame::StatusLineSink terminal(sink);
        const std::string text(size, 'm');
        EXPECT_TRUE(terminal.write(text.data(), text.size()));
        EXPECT_EQ(text, sink.bytes) << "nothing shown, nothing blanked";
        sink.bytes.clear();
        terminal.show("abc");
        terminal.show("de");
        EXPECT_TRUE(terminal.write(text.data(), text.size()));
        EXPECT_EQ("abc" + erased(3) + "de" + erased(2) + text, sink.bytes);
    }
}

// A terminal narrowed under the line wraps it onto several rows: taking it away blanks them all, from
// the first row to the end of the screen, which holds nothing else. In its width, spaces over it.
TEST(StatusLineSink, ALineWrappedByANarrowedTerminalIsTakenAwayWhole) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, &size));
    frame::StringSink sink;
    frame::StatusLineSink terminal(sink, slave);
    const std::string shown(50, 's');
    const struct {
        unsigned short columns;
        std::string blanked;
    } cases[] = {
        {80, erased(50)},        {50, erased(50)},        {49, "\r\033[1A\033[J"},
        {25, "\r\033[1A\033[J"}, {24, "\r\033[2A\033[J"}, {1, "\r\033[49A\033[J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        terminal.show(shown);
        size.ws_col = c.columns;
        ASSERT_EQ(0, ::ioctl(slave, TIOCSWINSZ, &size));
        sink.bytes.clear();
        terminal.write("m", 1);
        EXPECT_EQ(c.blanked + "m", sink.bytes);
    }
    ::close(master);
    ::close(slave);
}

// The chain with a meter gives the line reader what it gives without one, the byte-order mark
// passed over, and the meter counts every byte of the input, the mark's too.
TEST(ProgressSource, TheChainWithAMeterReadsTheSameLinesAndCountsEveryByte) {
    const watchdog::Watchdog watch("the chain's reading thread to hand on the lines");
    const std::string input =
        "\xEF\xBB\xBF"
        "first\nsecond\r\nthird";
    for (const bool threads : {false, true}) {
        SCOPED_TRACE(threads ? "threads" : "in line");
        frame::MemorySource source(input, 5);
        frame::StringSink output, shown;
        frame::StatusLineSink terminal(shown);
        frame::Console console(terminal);
        // Begun long ago, so that every read is due to draw; the reads come at the same moment,
        // so only the first is.
        const auto start = ProgressMeter::Clock::now() - std::chrono::hours(1);
        ProgressMeter meter(console, terminal, -1, static_cast<std::int64_t>(input.size()), start);
        frame::ChainShape shape;
        shape.threads = threads;
        shape.blockSize = 4096;
        frame::IoChain chain(source, output, shape, &meter);
        ASSERT_TRUE(chain.allocated());
        chain.start();
        std::string lines;
        while (chain.input().readLine()) lines += std::string(chain.input().text()) + "|";
        EXPECT_EQ("first\n|second\n|third|", lines);
        EXPECT_TRUE(shown.bytes.starts_with("0 positions, ")) << shown.bytes;
        shown.bytes.clear();
        // A read well past the last draw shows the whole input counted.
        meter.advance(0, ProgressMeter::Clock::now() + std::chrono::seconds(10));
        EXPECT_NE(std::string::npos, shown.bytes.find(" 22 B read at 0 B/s, 100% done, 0:00 left")) << shown.bytes;
    }
}

// A source whose every read first moves the meter's clock an hour on, so that each block the line
// reader reads redraws the line with the entry number the meter was told before it.
class RedrawnAtEveryRead final : public frame::ByteSource {
public:
    RedrawnAtEveryRead(std::string_view bytes, std::size_t chunk) : bytes_(bytes, chunk) {}
    ProgressMeter* meter = nullptr;
    std::ptrdiff_t read(char* data, std::size_t size) override {
        meter->advance(0, ProgressMeter::Clock::now() + std::chrono::hours(++reads_));
        return bytes_.read(data, size);
    }

private:
    frame::MemorySource bytes_;
    int reads_ = 0;
};

// Begins an entry on every line that begins with "[", where it counts the entries itself.
class BracketEntries final : public frame::LineConverter {
public:
    explicit BracketEntries(frame::EntryCounting counting) : counting_(counting) {}
    frame::EntryCounting counting() const override { return counting_; }
    void convertLine(frame::LineContext& context) override {
        if (counting_ == frame::EntryCounting::byConverter && context.input.text().starts_with("["))
            ++context.entryNumber;
    }

private:
    frame::EntryCounting counting_;
};

// The counts of the progress lines drawn, in turn.
std::vector<long> countsShown(const std::string& screen) {
    std::vector<long> counts;
    std::size_t at = 0;
    for (std::size_t end; at < screen.size(); at = end + 1) {
        end = std::min(screen.find('\r', at), screen.size());
        const std::string drawn = screen.substr(at, end - at);
        if (drawn.find(" positions") != std::string::npos) counts.push_back(std::stol(drawn));
    }
    return counts;
}

// The loop tells the meter how far it has got as it goes: each block read redraws the line with the
// entries of the lines before it, counted by the loop or by the converter.
TEST(ProgressSource, TheLineShowsTheEntryNumberTheLoopHasReached) {
    // Twelve lines of 16 bytes in blocks of 64: four lines a block, every second one an entry's first;
    // the last read, which finds the end, shows them all.
    std::string input;
    for (int i = 0; i < 6; ++i) input += "[Entry \"games\"]\nmoves of games.\n";
    const struct {
        frame::EntryCounting counting;
        std::vector<long> shown;
    } cases[] = {
        {frame::EntryCounting::perLine, {0, 4, 8, 12}},
        {frame::EntryCounting::byConverter, {0, 2, 4, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counting == frame::EntryCounting::perLine ? "per line" : "by the converter");
        RedrawnAtEveryRead source(input, 64);
        frame::StringSink output, screen;
        frame::StatusLineSink terminal(screen);
        frame::Console console(terminal);
        ProgressMeter meter(console, terminal, -1, static_cast<std::int64_t>(input.size()),
                            ProgressMeter::Clock::now());
        source.meter = &meter;
        frame::ChainShape shape;  // no reading thread: the source's reads come on this one
        shape.blockSize = 64;
        frame::IoChain chain(source, output, shape, &meter);
        ASSERT_TRUE(chain.allocated());
        chain.start();
        frame::Options options;
        frame::LineContext context{chain.input(), chain.output(), console, options};
        BracketEntries converter(c.counting);
        frame::runLineLoop(chain.input(), context, converter, c.counting, meter);
        EXPECT_EQ(c.shown, countsShown(screen.bytes)) << screen.bytes;
        EXPECT_EQ(c.shown.back(), context.entryNumber);
    }
}

}  // namespace
