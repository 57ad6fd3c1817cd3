// How a run stops: at a signal (the output a prefix of the whole run's that ends with a whole
// record, the closing count, the exit by that signal), at a failed write of the output whatever
// the input goes on to make, and without room for its wake-up pipe; and that what it has
// converted is written where a read is about to wait. Every case on one processor (no threads),
// on two (the reading and writing threads) and on every one there is (converting threads too,
// from six on). Each wait has its own bound, only the sign of a failure.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "e2e/process.h"

namespace {

using namespace e2e;

// True once the first bytes of a program's output have come on `fd`, false when none come within
// the bound: a run that hangs before it writes fails the test instead of keeping it.
bool firstOutputWithin(int fd) {
    pollfd p{fd, POLLIN, 0};
    char first[100];
    return ::poll(&p, 1, boundMs()) > 0 && ::read(fd, first, sizeof first) > 0;
}

const std::string P = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";

struct Processors {
    const char* name;
    int count;  // 0: every one the test may use
};
constexpr Processors kProcessors[] = {{"one processor", 1}, {"two processors", 2}, {"every processor", 0}};

std::string suite(int lines) {
    std::string epd;
    for (int i = 0; i < lines; ++i) epd += P + " bm e5; id \"suite." + std::to_string(i) + "\"; ce 35;\n";
    return epd;
}

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Polls `path` until `done` holds for its bytes or `timeoutMs` has passed; the bytes last read.
template <typename Done>
std::string awaitFile(const fs::path& path, Done done, int timeoutMs = 10000) {
    std::string bytes = readFile(path);
    for (int waited = 0; waited < timeoutMs && !done(bytes); waited += 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bytes = readFile(path);
    }
    return bytes;
}

// The closing count at the end of a console, or -1.
long closingCount(const std::string& console) {
    const std::size_t end = console.rfind(" positions");
    if (end == std::string::npos) return -1;
    const std::size_t start = console.rfind("\r\n", end);
    const std::size_t first = start == std::string::npos ? 0 : start + 2;
    return std::stol(console.substr(first, end - first));
}

// Bytes that wait in a pipe, read from either of its ends.
int bytesInPipe(int fd) {
    int bytes = -1;
    return ::ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

// True while `signal`, sent to the process `pid` with kill(), waits for one of its threads to take
// it (the ShdPnd mask of /proc/PID/status): false once its handler runs.
bool signalPending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("ShdPnd:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// True when every thread of the process `pid` sleeps: one that has work to do and none of them
// running waits on something, such as a full pipe.
bool everyThreadSleeps(pid_t pid) {
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code gone;
    int threads = 0;
    for (const auto& task : fs::directory_iterator(tasks, gone)) {
        const std::string stat = readFile(task.path() / "stat");
        const std::size_t name = stat.rfind(')');  // the state follows the name, which may hold blanks
        if (name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] != 'S') return false;
        ++threads;
    }
    return !gone && threads > 0;
}

class Stops : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ::signal(SIGPIPE, SIG_IGN);  // the test's own writes into a program that has ended fail
        if (runWrapper()) return;
        work_ = new ScratchDir("stops");
        // Large enough that a signal sent once the output has begun comes long before the end.
        writeFile(*work_ / "big.epd", suite(600000));
        EXPECT_EQ(0, runProgram(programPath("sevrak"), {"big.epd", "big.pgn"}, work_->path()).status);
        EXPECT_EQ(0, runProgram(programPath("quorlin"), {"big.pgn", "big.out"}, work_->path()).status);
    }
    static void TearDownTestSuite() {
        delete work_;
        work_ = nullptr;
    }
    void SetUp() override {
        // The signals and limits would fall on the wrapper (an emulator, wine), not the program.
        if (runWrapper()) GTEST_SKIP() << "skipped: the programs run through " << runWrapper();
    }
    static const fs::path& dir() { return work_->path(); }
    // What `program` makes of `input`, run on files: sevrak of EPD lines, quorlin of sevrak's
    // records of them.
    static std::string convertedFile(const char* program, const std::string& epd) {
        writeFile(dir() / "each.epd", epd);
        EXPECT_EQ(0, runProgram(programPath("sevrak"), {"each.epd", "each.pgn"}, dir()).status);
        if (program == std::string("sevrak")) return readFile(dir() / "each.pgn");
        EXPECT_EQ(0, runProgram(programPath("quorlin"), {"each.pgn", "each.out"}, dir()).status);
        return readFile(dir() / "each.out");
    }
    // The input of `program` for those EPD lines.
    static std::string inputOf(const char* program, const std::string& epd) {
        return program == std::string("sevrak") ? epd : convertedFile("sevrak", epd);
    }
    // The first records of sevrak's output: 2000 of them fill the output pipe and the output
    // buffer once, and not twice, so that the write that fails is the last one they make.
    static std::string firstRecords(int records) {
        const std::string pgn = readFile(dir() / "big.pgn");
        std::size_t end = 0;
        for (int record = 0; record < records; ++record) end = pgn.find("[Site ", end + 1);
        return pgn.substr(0, end);
    }

    // A run whose output fails: the program, the bytes its input pipe brings first, and the lines
    // it then brings on and on (none: the pipe stays open and idle).
    struct FailedWriteRun {
        const char* program;
        std::string head;
        std::string filler;
    };
    // Each of `runs` on each count of processors, from an input pipe into an output pipe that is
    // closed once the first output has come, under a limit of `descriptorLimit` descriptors (0:
    // none): the failed write ends the run within 10 s, status 3. `whenKilled` says what a run
    // still there then did.
    static void expectAFailedWriteToEnd(const std::vector<FailedWriteRun>& runs, rlim_t descriptorLimit,
                                        const char* whenKilled) {
        for (const FailedWriteRun& run : runs) {
            for (const Processors& processors : kProcessors) {
                SCOPED_TRACE(std::string(run.program) + ", " + processors.name);
                Pipe in, out;
                Surroundings s;
                s.input = in.read;
                s.output = out.write;
                s.processors = processors.count;
                s.descriptorLimit = descriptorLimit;
                const pid_t pid = start(programPath(run.program), {"-", "-"}, dir(), s);
                in.closeRead();
                out.closeWrite();
                std::thread writer([&] {
                    if (::write(in.write, run.head.data(), run.head.size()) < 0 || run.filler.empty()) return;
                    std::string lines;
                    while (lines.size() < 65536) lines += run.filler;
                    while (::write(in.write, lines.data(), lines.size()) >= 0) {
                    }
                });
                EXPECT_TRUE(firstOutputWithin(out.read))
                    << "no output within the bound";  // not fatal: the writer is to be joined
                out.closeRead();
                const Ended end = waitWithin(pid, 10000);
                writer.join();  // its writes fail once the program, killed or not, has ended
                EXPECT_EQ(0, end.signal) << "killed after 10 s: " << whenKilled;
                EXPECT_EQ(3, end.status);
            }
        }
    }

    static ScratchDir* work_;
};
ScratchDir* Stops::work_ = nullptr;

struct Program {
    const char* name;
    const char* input;
    const char* fullOutput;
};
constexpr Program kPrograms[] = {{"sevrak", "big.epd", "big.pgn"}, {"quorlin", "big.pgn", "big.out"}};

// A signal mid-run on a regular file: the output is what the whole run writes up to a record's
// end, the closing count follows, and the process ends by that signal once the files are closed.
TEST_F(Stops, ASignalMidRunOnAFileLeavesWholeRecords) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int row = 0;
    for (const Program& program : kPrograms) {
        const std::string full = readFile(dir() / program.fullOutput);
        for (const Processors& processors : kProcessors) {
            const int signal = signals[row++ % 3];
            SCOPED_TRACE(std::string(program.name) + ", " + processors.name + ", signal " + std::to_string(signal));
            fs::remove(dir() / "out");
            Pipe console;
            Surroundings s;
            s.output = console.write;
            s.processors = processors.count;
            const pid_t pid = start(programPath(program.name), {program.input, "out"}, dir(), s);
            console.closeWrite();
            // Looked at by its size: reading a file that grows by a hundred megabytes takes long.
            const auto begun = [&] {
                std::error_code missing;
                const auto size = fs::file_size(dir() / "out", missing);
                return !missing && size > 0;
            };
            for (int waited = 0; waited < 50000 && !begun(); ++waited)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ::kill(pid, signal);
            const Ended end = waitWithin(pid, 20000);
            const std::string messages = drain(console.read, 1000);
            const std::string out = readFile(dir() / "out");
            EXPECT_EQ(signal, end.signal) << "status " << end.status << ": the run did not end by the signal";
            ASSERT_LT(out.size(), full.size()) << "the run ended before the signal came";
            EXPECT_EQ(full.substr(0, out.size()), out) << "not a prefix of the whole run's output";
            const std::string_view recordEnd = program.name == std::string("sevrak") ? "\r\n0-1\r\n" : "\r\n";
            EXPECT_TRUE(out.ends_with(recordEnd)) << "the output ends inside a record: ..."
                                                  << out.substr(out.size() - std::min<std::size_t>(out.size(), 40));
            const long records =
                static_cast<long>(count(out, program.name == std::string("sevrak") ? "[FEN " : "\r\n"));
            const long closing = closingCount(messages);
            // quorlin counts an entry whose FEN line the stop left unread.
            EXPECT_LE(records, closing) << messages.substr(messages.size() > 200 ? messages.size() - 200 : 0);
            EXPECT_LE(closing, records + (program.name == std::string("sevrak") ? 0 : 1));
        }
    }
}

// A signal while the input waits, on a pipe or a terminal that stays open: the run ends at once,
// by the signal, with every record of what came written and the closing count printed.
TEST_F(Stops, ASignalEndsAWaitForInput) {
    writeFile(dir() / "few.epd", suite(5));
    ASSERT_EQ(0, runProgram(programPath("sevrak"), {"few.epd", "few.pgn"}, dir()).status);
    ASSERT_EQ(0, runProgram(programPath("quorlin"), {"few.pgn", "few.out"}, dir()).status);
    int row = 0;
    for (const bool terminal : {false, true}) {
        for (const char* program : {"sevrak", "quorlin"}) {
            const bool sevrak = program == std::string("sevrak");
            const std::string input = readFile(dir() / (sevrak ? "few.epd" : "few.pgn"));
            const std::string expected = readFile(dir() / (sevrak ? "few.pgn" : "few.out"));
            for (const Processors& processors : kProcessors) {
                const int signal = row++ % 2 ? SIGINT : SIGTERM;
                SCOPED_TRACE(std::string(program) + (terminal ? ", a terminal, " : ", a pipe, ") + processors.name);
                fs::remove(dir() / "out");
                Pipe in, console;
                Terminal typed(80);
                Surroundings s;
                s.input = terminal ? typed.slave : in.read;
                s.output = console.write;
                s.processors = processors.count;
                const pid_t pid = start(programPath(program), {"-", "out"}, dir(), s);
                in.closeRead();
                console.closeWrite();
                const int writeEnd = terminal ? typed.master : in.write;
                ASSERT_EQ(static_cast<ssize_t>(input.size()), ::write(writeEnd, input.data(), input.size()));
                const std::string written =
                    awaitFile(dir() / "out", [&](const std::string& bytes) { return bytes == expected; });
                EXPECT_EQ(expected, written) << "the records are written while the input stays open";
                ::kill(pid, signal);
                const Ended end = waitWithin(pid, 10000);
                EXPECT_EQ(signal, end.signal) << "status " << end.status << " (SIGKILL: the wait did not end)";
                EXPECT_EQ(expected, readFile(dir() / "out"));
                EXPECT_EQ(5, closingCount(drain(console.read, 1000)));
            }
        }
    }
}

// A Ctrl-C while the pipe holds only the first part of a line, the rest not yet written: the run
// ends by it with the records of the whole lines and nothing of that part, neither a record nor a
// message about the entry in progress. The part is in the program before the signal: the pipe
// has nothing left in it and the whole lines' records are written.
TEST_F(Stops, ASignalWhileAPipeHoldsPartOfALineLeavesThatPartOut) {
    const std::string lines = suite(5);
    const struct {
        const char* program;
        std::string part;  // the first bytes of the line that comes next
    } cases[] = {
        {"sevrak", P.substr(0, 30)},
        // The next entry's Site tag whole, its FEN line begun.
        {"quorlin", "[Site \"bM e5 suite.5\"]\n[FEN \"rnbqkbnr/pppp"},
    };
    for (const auto& c : cases) {
        const std::string input = inputOf(c.program, lines) + c.part;
        const std::string expected = convertedFile(c.program, lines);
        for (const Processors& processors : kProcessors) {
            SCOPED_TRACE(std::string(c.program) + ", " + processors.name);
            fs::remove(dir() / "out");
            Pipe in, console;
            Surroundings s;
            s.input = in.read;
            s.output = console.write;
            s.processors = processors.count;
            const pid_t pid = start(programPath(c.program), {"-", "out"}, dir(), s);
            console.closeWrite();
            EXPECT_TRUE(writeWithin(in.write, input));
            EXPECT_TRUE(waitUntil([&] { return bytesInPipe(in.write) == 0; })) << "the program read none of it";
            const std::string written =
                awaitFile(dir() / "out", [&](const std::string& bytes) { return bytes == expected; });
            EXPECT_EQ(expected, written) << "the whole lines' records are written while the input waits";
            ::kill(pid, SIGINT);
            const Ended end = waitWithin(pid, boundMs(), "stopping");
            const std::string messages = drain(console.read);
            EXPECT_EQ(SIGINT, end.signal) << "status " << end.status;
            EXPECT_EQ(expected, readFile(dir() / "out")) << "the part of a line was converted";
            for (const char* message : {"skipping", "Unexpected", "Error"})
                EXPECT_EQ(std::string::npos, messages.find(message)) << messages;
            EXPECT_LE(5, closingCount(messages)) << messages;
        }
    }
}

// A run started with a signal ignored (`nohup` ignores SIGHUP, a script's background job SIGINT)
// leaves it ignored: sent while the input waits, it neither stops the run nor ends it, and the
// rest of the input is converted.
TEST_F(Stops, AnIgnoredSignalLeavesTheRunToGoOn) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int row = 0;
    for (const Program& program : kPrograms) {
        const std::string first = inputOf(program.name, suite(5));
        const std::string whole = inputOf(program.name, suite(10));
        const std::string expectedFirst = convertedFile(program.name, suite(5));
        const std::string expected = convertedFile(program.name, suite(10));
        ASSERT_TRUE(whole.starts_with(first));
        for (const Processors& processors : kProcessors) {
            const int signal = signals[row++ % 3];
            SCOPED_TRACE(std::string(program.name) + ", " + processors.name + ", signal " + std::to_string(signal));
            fs::remove(dir() / "out");
            Pipe in;
            Surroundings s;
            s.input = in.read;
            s.processors = processors.count;
            s.ignoredSignal = signal;
            const pid_t pid = start(programPath(program.name), {"-", "out"}, dir(), s);
            EXPECT_TRUE(writeWithin(in.write, first));
            EXPECT_EQ(expectedFirst,
                      awaitFile(dir() / "out", [&](const std::string& bytes) { return bytes == expectedFirst; }));
            ::kill(pid, signal);
            EXPECT_TRUE(waitUntil([&] { return !signalPending(pid, signal); }));
            EXPECT_TRUE(writeWithin(in.write, std::string_view(whole).substr(first.size())));
            in.closeWrite();
            const Ended end = waitWithin(pid);
            EXPECT_EQ(0, end.signal) << "the ignored signal ended the run";
            EXPECT_EQ(0, end.status);
            EXPECT_EQ(expected, readFile(dir() / "out"));
        }
    }
}

// A run that the first signal has stopped waits to write its records into an output pipe that
// nobody reads: a second signal ends it at once, by that signal. Exactly two are sent, the second
// once a thread of the run has taken the first (two sent together may arrive as one), so that a
// run that only a third would end is still stopping when the bound has passed.
TEST_F(Stops, ASecondSignalEndsAStoppedRunAtOnce) {
    for (const Program& program : kPrograms) {
        for (const Processors& processors : kProcessors) {
            SCOPED_TRACE(std::string(program.name) + ", " + processors.name);
            Pipe out;
            Surroundings s;
            s.output = out.write;
            s.processors = processors.count;
            const pid_t pid = start(programPath(program.name), {program.input, "-"}, dir(), s);
            out.closeWrite();
            // Its first bytes show the run under way, with the handler in place; then the pipe
            // fills (but for the page of the bytes read), and the run waits to write the rest, as
            // it will once stopped.
            const int nearlyFull = ::fcntl(out.read, F_GETPIPE_SZ) - static_cast<int>(::sysconf(_SC_PAGESIZE));
            const bool full = firstOutputWithin(out.read) &&
                              waitUntil([&] { return bytesInPipe(out.read) >= nearlyFull && everyThreadSleeps(pid); });
            if (!full) {
                ::kill(pid, SIGKILL);
                waitWithin(pid);
                FAIL() << "the output pipe did not fill within the bound";
            }
            ::kill(pid, SIGTERM);
            EXPECT_TRUE(waitUntil([&] { return !signalPending(pid, SIGTERM); })) << "the first signal was never taken";
            // Still there a while later: the run holds its stop, waiting on the full pipe.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            siginfo_t info{};
            ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            EXPECT_EQ(0, info.si_pid) << "the first signal ended a run whose output waits: the second comes too late";
            ::kill(pid, SIGTERM);
            const Ended end = waitWithin(pid, boundMs(), "stopping once signalled twice,");
            // A run that went on waiting makes every other row wait as long: the first ends the test.
            ASSERT_NE(SIGKILL, end.signal) << "the stopped run went on waiting";
            EXPECT_EQ(SIGTERM, end.signal) << "status " << end.status;
        }
    }
}

// Once a write of the output has failed, an input that goes on without making any output (lines
// that are skipped, entries without a position) is read no further: the run ends, status 3.
TEST_F(Stops, AFailedWriteEndsAnEndlessInputThatMakesNoOutput) {
    // Lines that make a message each and no record: for quorlin entries without a FEN tag, whose
    // search for one reads on by itself.
    expectAFailedWriteToEnd({{"sevrak", suite(1000), "x\n"}, {"quorlin", firstRecords(2000), "[Site \"x\"]\n"}}, 0,
                            "the run read on after the failed write");
}

// A record that is whole is written when the input pauses, wherever the read that waits is asked
// for: behind a line whose rest the pipe holds only in part (sevrak), or in the search for the
// FEN tag of the entry that follows (quorlin). The bytes are in the pipe before the program starts,
// so that its first read takes what it takes, the rest waiting in the pipe.
TEST_F(Stops, WhatIsConvertedIsWrittenBeforeAReadWaits) {
    // The first block (128 KiB) ends inside a line, whose next bytes wait in the pipe, unfinished.
    std::string lines;
    while (lines.size() < (std::size_t{1} << 17)) lines += P + " bm e5; id \"x\";\n";
    const std::string sevrakInput = lines.substr(0, (std::size_t{1} << 17) + 5);
    const std::string quorlinInput = "[Site \"a\"]\n[FEN \"8/8/8/8/8/8/8/K6k w - - 0 31\"]\n[Site \"b\"]\n";
    for (const char* program : {"sevrak", "quorlin"}) {
        const bool sevrak = program == std::string("sevrak");
        const std::string& input = sevrak ? sevrakInput : quorlinInput;
        const std::size_t records = sevrak ? count(input, "\n") : 1;
        for (const Processors& processors : kProcessors) {
            SCOPED_TRACE(std::string(program) + ", " + processors.name);
            fs::remove(dir() / "out");
            Pipe in;
            ::fcntl(in.write, F_SETPIPE_SZ, 1 << 18);
            ASSERT_EQ(static_cast<ssize_t>(input.size()), ::write(in.write, input.data(), input.size()));
            Surroundings s;
            s.input = in.read;
            s.processors = processors.count;
            const pid_t pid = start(programPath(program), {"-", "out"}, dir(), s);
            in.closeRead();
            const auto whole = [&](const std::string& bytes) {
                return count(bytes, sevrak ? "[FEN " : "\r\n") >= records;
            };
            const std::string written = awaitFile(dir() / "out", whole);
            EXPECT_EQ(records, count(written, sevrak ? "[FEN " : "\r\n")) << "records kept back while the input waits";
            in.closeWrite();
            EXPECT_EQ(0, waitWithin(pid, 10000).status);
        }
    }
}

// Where the descriptor limit leaves no room for the wake-up pipe, a failed write still ends a run
// whose input then waits for ever: the input is read on the run's own thread, the output written
// there too, so that the failure is known before the read that would wait.
TEST_F(Stops, NoRoomForTheWakeUpPipeStillEndsTheRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "skipped: AddressSanitizer's runtime does not start with four descriptors";
#endif
    // The three standard descriptors and one more: no pipe fits.
    expectAFailedWriteToEnd({{"sevrak", suite(2000), ""}, {"quorlin", firstRecords(2000), ""}}, 4,
                            "the run waited for the idle input");
}

// The run's files come before its wake-up pipe: under a descriptor limit that leaves room for the
// output file but not for the pipe beside it, the run converts without the pipe instead of
// refusing its output ("cannot open"). At 5 the pipe would take the descriptors 3 and 4 first.
TEST_F(Stops, ADescriptorLimitTakesTheWakeUpPipeNeverTheOutputFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "skipped: AddressSanitizer's runtime does not start with so few descriptors";
#endif
    const std::string input = suite(2000);
    writeFile(dir() / "whole.epd", input);
    ASSERT_EQ(0, runProgram(programPath("sevrak"), {"whole.epd", "whole.pgn"}, dir()).status);
    const std::string expected = readFile(dir() / "whole.pgn");
    for (const rlim_t limit : {rlim_t{4}, rlim_t{5}, rlim_t{6}}) {
        for (const Processors& processors : kProcessors) {
            SCOPED_TRACE("a limit of " + std::to_string(limit) + " descriptors, " + processors.name);
            fs::remove(dir() / "out.pgn");
            Pipe in;
            Surroundings s;
            s.input = in.read;
            s.processors = processors.count;
            s.descriptorLimit = limit;
            const pid_t pid = start(programPath("sevrak"), {"-", "out.pgn"}, dir(), s);
            in.closeRead();
            EXPECT_TRUE(writeWithin(in.write, input));
            in.closeWrite();
            EXPECT_EQ(0, waitWithin(pid, 10000).status);
            EXPECT_EQ(expected, readFile(dir() / "out.pgn"));
        }
    }
}

}  // namespace
