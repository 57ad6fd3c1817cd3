// What a run does about its surroundings: a console or output pipe whose reader has gone, a
// file-size limit, closed standard descriptors, one FIFO or device on both sides, piped input
// after the usage screen and on the input side. Every case is built deterministically: a pipe
// closed before the program starts, a limit set in the launcher, descriptors closed before exec.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "e2e/process.h"

namespace {

using namespace e2e;

const std::string P = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";

// Large enough that its output fills a pipe and passes a 64 KiB limit many times over.
std::string bigSuite() {
    std::string epd;
    for (int i = 0; i < 3000; ++i) epd += P + " bm e5; id \"suite." + std::to_string(i) + "\"; ce 35;\n";
    return epd;
}

struct Program {
    const char* name;
    const char* input;   // file name in the work folder
    const char* output;  // file name in the work folder
};

// Starts a program with standard input from `in` and standard output into `out`; the test keeps
// the writing end of `in` and the reading end of `out`.
pid_t startOnPipes(const char* program, const std::vector<std::string>& args, const fs::path& cwd, Pipe& in,
                   Pipe& out) {
    Surroundings s;
    s.input = in.read;
    s.output = out.write;
    const pid_t pid = start(programPath(program), args, cwd, s);
    out.closeWrite();
    return pid;
}

// Both programs on the same data: sevrak on the suite, quorlin on what sevrak made of it.
class Environment : public testing::Test {
protected:
    Environment() : work_("environment") {
        writeFile(work_ / "in.epd", bigSuite());
        const Outcome normal = runProgram(programPath("sevrak"), {"in.epd", "in.pgn"}, work_.path());
        EXPECT_EQ(0, normal.status);
        sevrakConsole_ = normal.console;
        const Outcome back = runProgram(programPath("quorlin"), {"in.pgn", "back.epd"}, work_.path());
        EXPECT_EQ(0, back.status);
        quorlinConsole_ = back.console;
    }
    const fs::path& dir() const { return work_.path(); }
    // The output of a run with every surrounding in order.
    std::string normalOutput(const Program& p) {
        return readFile(work_ / (p.name == std::string("sevrak") ? "in.pgn" : "back.epd"));
    }
    const std::string& normalConsole(const Program& p) const {
        return p.name == std::string("sevrak") ? sevrakConsole_ : quorlinConsole_;
    }

    static constexpr Program kPrograms[] = {{"sevrak", "in.epd", "out.pgn"}, {"quorlin", "in.pgn", "out.epd"}};

private:
    ScratchDir work_;
    std::string sevrakConsole_, quorlinConsole_;
};

TEST_F(Environment, ConsoleOrOutputGoneAndClosedDescriptorsKeepTheOutputWhole) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        {
            SCOPED_TRACE("console is a pipe whose reader has quit");
            Pipe console;
            console.closeRead();
            Surroundings s;
            s.output = console.write;
            const Ended end = waitFor(start(programPath(p.name), {p.input, p.output}, dir(), s));
            EXPECT_EQ(0, end.signal);
            EXPECT_EQ(0, end.status);
            EXPECT_EQ(normalOutput(p), readFile(dir() / p.output));
        }
        {
            SCOPED_TRACE("standard input, output and error closed");
            fs::remove(dir() / p.output);
            Surroundings s;
            s.closeInput = s.closeOutput = s.closeError = true;
            const Ended end = waitFor(start(programPath(p.name), {p.input, p.output}, dir(), s));
            EXPECT_EQ(0, end.signal);
            EXPECT_EQ(0, end.status);
            EXPECT_EQ(normalOutput(p), readFile(dir() / p.output));
        }
    }
}

TEST_F(Environment, AnOutputThatCannotTakeTheBytesIsAWriteFailure) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const std::string console = normalConsole(p);
        // The run stops reading once a write has failed, so its closing count is of the entries
        // read by then: shown here as N, after a check that it is between 1 and the whole.
        const auto counted = [](const std::string& shown) {
            const std::size_t last = shown.find(" positions");
            std::size_t first = last;
            while (first > 0 && std::isdigit(static_cast<unsigned char>(shown[first - 1]))) --first;
            const unsigned long n = std::stoul("0" + shown.substr(first, last - first));
            EXPECT_TRUE(n > 0 && n <= 3000) << shown;
            return shown.substr(0, first) + "N" + shown.substr(last);
        };
        // The console of a failed run: the normal one for another output name, then the message.
        const auto failed = [&](const std::string& name) {
            const std::size_t progress = console.find(std::string("\r\n") + p.name + " ") + 2;
            const std::size_t rest = console.find("\r\n", progress) + 2;
            return counted(console.substr(0, progress) + p.name + " " + p.input + " -> " + name + "\r\n" +
                           console.substr(rest)) +
                   "Error closing " + name + "\r\n";
        };
        {
            SCOPED_TRACE("a file-size limit of 64 KiB");
            Pipe out;
            Surroundings s;
            s.output = out.write;
            s.fileSizeLimit = 64 * 1024;
            const pid_t pid = start(programPath(p.name), {p.input, "limited.txt"}, dir(), s);
            out.closeWrite();
            const std::string got = drain(out.read);
            const Ended end = waitFor(pid);
            EXPECT_EQ(0, end.signal);
            EXPECT_EQ(3, end.status);
            EXPECT_EQ(failed("limited.txt"), counted(got));
            const std::string written = readFile(dir() / "limited.txt");
            EXPECT_EQ(64u * 1024, written.size());
            EXPECT_EQ(normalOutput(p).substr(0, written.size()), written) << "the file is the output's beginning";
        }
        {
            SCOPED_TRACE("a FIFO whose reader quits after 1000 bytes");
            const fs::path fifo = dir() / "fifo";
            fs::remove(fifo);
            ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
            Pipe out;
            Surroundings s;
            s.output = out.write;
            const pid_t pid = start(programPath(p.name), {p.input, "fifo"}, dir(), s);
            out.closeWrite();
            // The open waits for the program's, and the reads for its bytes: a run that never
            // opens its output, or writes nothing, would keep them for ever.
            const watchdog::Watchdog watch("the program to open its FIFO output and write to it");
            const int reader = ::open(fifo.c_str(), O_RDONLY);
            ASSERT_LE(0, reader);
            char head[1000];
            std::size_t got = 0;
            while (got < sizeof head) {
                const ssize_t n = ::read(reader, head + got, sizeof head - got);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            ::close(reader);
            const std::string shown = drain(out.read);
            const Ended end = waitFor(pid);
            EXPECT_EQ(0, end.signal);
            EXPECT_EQ(3, end.status);
            EXPECT_EQ(failed("fifo"), counted(shown));
            EXPECT_EQ(normalOutput(p).substr(0, got), std::string(head, got));
        }
    }
}

// The sanitizers' runtimes need far more address space than the programs do.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST_F(Environment, AMemoryLimitThatLeavesNoRoomForAThreadCostsNothing) {
    if (kSanitized) GTEST_SKIP() << "skipped: a sanitizer's runtime does not start under a 12 MB limit";
    // Through a wrapper the limit is not the program's: qemu-user answers its guest's setrlimit of
    // RLIMIT_AS with success and sets nothing, and a limit set on the wrapper bounds the wrapper's
    // own memory, which does not fit in 12 MB.
    if (const char* wrapper = runWrapper())
        GTEST_SKIP() << "skipped: the programs run through " << wrapper << ", which the 12 MB limit would fall on";
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        fs::remove(dir() / p.output);
        Surroundings s;
        s.addressSpaceLimit = 12u << 20;  // room for the program, none for a thread's stack
        const Ended end = waitFor(start(programPath(p.name), {p.input, p.output}, dir(), s));
        EXPECT_EQ(0, end.signal);
        EXPECT_EQ(0, end.status);
        EXPECT_EQ(normalOutput(p), readFile(dir() / p.output));
    }
}

// Sweeps of address-space limits, from where the loader cannot start the program to where a run
// has room to spare, with threads and on one processor. At every limit the program never starts
// (the loader's own failure), or says that memory is short and leaves the output as it was, or
// converts everything: never a signal, a hang, an emptied or partial output. Under a small stack
// limit the threads' stacks are small too, so that the limits come where a thread can be had but
// not its ring or its batches; above 10 MiB, with stacks of 8 MiB, where only some of the
// converting threads can be had. A file of 4 MiB or more on 4 processors or more is converted in
// batches: where its converting threads or the batches' memory cannot be had, the run converts
// on its own thread, so that once a limit has room for the run it never says that memory is short
// again. One case a program and a sweep, so that CTest runs them side by side.
struct MemorySweep {
    const char* name;  // the case's name, as GoogleTest takes it
    const char* program;
    int processors;   // as Surroundings has them: 0 every one, else as many as that
    rlim_t stackKib;  // 0: the test's own
    rlim_t fromKib, toKib, stepKib;
    bool passesShort;  // some of the limits leave too little for the run's buffers
    bool large;        // a file past the batches' smallest input, else one of 260 KB
};

std::ostream& operator<<(std::ostream& out, const MemorySweep& sweep) { return out << sweep.name; }

std::vector<MemorySweep> memorySweeps() {
    const MemorySweep each[] = {
        {"threads", nullptr, 0, 0, 4096, 10240, 64, true, false},
        {"one_processor", nullptr, 1, 0, 4096, 10240, 64, true, false},
        {"threads_stacks_of_128_KiB", nullptr, 0, 128, 4096, 10240, 64, true, false},
        {"threads_some_converting_threads", nullptr, 0, 8192, 10240, 65536, 1024, false, false},
        {"a_large_file_on_4_processors", nullptr, 4, 0, 4096, 32768, 512, false, true},
        {"a_large_file_on_4_processors_stacks_of_128_KiB", nullptr, 4, 128, 4096, 32768, 512, false, true},
        {"a_large_file_on_every_processor_some_converting_threads", nullptr, 0, 8192, 8192, 98304, 2048, false, true},
    };
    static std::vector<std::string> names;  // the cases' names live as long as the cases
    std::vector<MemorySweep> sweeps;
    names.reserve(2 * std::size(each));
    for (const char* program : {"sevrak", "quorlin"}) {
        for (MemorySweep sweep : each) {
            names.push_back(std::string(program) + "_" + sweep.name);
            sweep.name = names.back().c_str();
            sweep.program = program;
            sweeps.push_back(sweep);
        }
    }
    return sweeps;
}

class EveryMemoryLimit : public testing::TestWithParam<MemorySweep> {
protected:
    EveryMemoryLimit() : work_("memory-limits") {}
    ScratchDir work_;
};

TEST_P(EveryMemoryLimit, EndsInAWholeOutputOrAnUntouchedOne) {
    if (kSanitized) GTEST_SKIP() << "skipped: a sanitizer's runtime does not start under these limits";
    // Through a wrapper the limit is not the program's (see the test above).
    if (const char* wrapper = runWrapper())
        GTEST_SKIP() << "skipped: the programs run through " << wrapper << ", on which the limits would fall";
    const MemorySweep& sweep = GetParam();
    if (sweep.large) {
        cpu_set_t set;
        if (::sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 4)
            GTEST_SKIP() << "skipped: fewer than 4 processors here, which the batches need";
    }
    const bool sevrak = sweep.program == std::string("sevrak");
    // About 4.4 MB of EPD lines, 7.9 MB of records, where the small suite is 260 KB.
    std::string epd = bigSuite();
    if (sweep.large)
        while (epd.size() < (std::size_t{9} << 19)) epd += epd;
    writeFile(work_ / "in.epd", epd);
    ASSERT_EQ(0, runProgram(programPath("sevrak"), {"in.epd", "in.pgn"}, work_.path()).status);
    const char* input = sevrak ? "in.epd" : "in.pgn";
    const char* output = sevrak ? "out.pgn" : "out.epd";
    const Outcome normal = runProgram(programPath(sweep.program), {input, "whole"}, work_.path());
    ASSERT_EQ(0, normal.status);
    if (sweep.large) {
        ASSERT_LE(std::uintmax_t{4} << 20, fs::file_size(work_ / input)) << "below the batches' threshold";
    }
    const std::string whole = readFile(work_ / "whole");
    const std::string banner = normal.console.substr(0, normal.console.find("\r\n", 2) + 2);
    // One run under a limit of `kib`, its output first set to "as it was".
    const auto runUnder = [&](rlim_t kib, int processors) {
        writeFile(work_ / output, "as it was");
        Pipe out;
        Surroundings s;
        s.output = out.write;
        s.addressSpaceLimit = kib << 10;
        s.stackLimit = sweep.stackKib << 10;
        s.processors = processors;
        const pid_t pid = start(programPath(sweep.program), {input, output}, work_.path(), s);
        out.closeWrite();
        const std::string console = drain(out.read);
        return std::make_pair(waitFor(pid), console);
    };
    // The smallest limit of the sweep under which the run converts on one processor: from there on
    // a run whose batches cannot be had converts on its own thread, and never says memory is short.
    rlim_t roomOnOneThread = sweep.toKib + 1;
    if (sweep.large) {
        for (rlim_t kib = sweep.fromKib; kib <= sweep.toKib && roomOnOneThread > sweep.toKib; kib += sweep.stepKib)
            if (runUnder(kib, 1).first.status == 0) roomOnOneThread = kib;
        ASSERT_LE(roomOnOneThread, sweep.toKib) << "no limit of the sweep has room for the run on one processor";
    }
    int short_ = 0, converted = 0;
    for (rlim_t kib = sweep.fromKib; kib <= sweep.toKib; kib += sweep.stepKib) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        const auto [end, console] = runUnder(kib, sweep.processors);
        // A run killed at the bound would make every limit after it wait as long.
        ASSERT_EQ(0, end.signal);
        if (end.status == 127) {  // the loader found no room: nothing of the program ran
            EXPECT_EQ("", console);
            EXPECT_EQ("as it was", readFile(work_ / output));
        } else if (end.status == 4) {
            ++short_;
            EXPECT_EQ(banner + "not enough memory to convert " + input + "\r\n", console);
            EXPECT_EQ("as it was", readFile(work_ / output));
            EXPECT_LT(kib, roomOnOneThread)
                << "memory short where the run has room on its own thread, from " << roomOnOneThread << " KiB on";
        } else {
            ++converted;
            ASSERT_EQ(0, end.status) << console;
            EXPECT_EQ(whole, readFile(work_ / output));
        }
    }
    if (sweep.passesShort) {
        EXPECT_LT(0, short_) << "the sweep passes through the limits where memory is short";
    }
    EXPECT_LT(0, converted);
}

INSTANTIATE_TEST_SUITE_P(Sweeps, EveryMemoryLimit, testing::ValuesIn(memorySweeps()),
                         [](const testing::TestParamInfo<MemorySweep>& sweep) {
                             return std::string(sweep.param.name);
                         });

// Input into an output pipe whose reader has quit: once a write has failed nothing more can reach
// the output, so the run stops reading, reports and ends, with threads and on one processor.
// Endless input (as `yes | sevrak - - | head` gives it) must not keep it, nor input that stays
// open and idle once the output is gone (the reading thread may be waiting in a read by then).
TEST(EnvironmentRuns, AClosedOutputPipeEndsTheRunOnEndlessOrIdleInput) {
    ScratchDir work("endless");
    ::signal(SIGPIPE, SIG_IGN);  // the test's own writes into the program's input may fail
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "8/8/8/8/8/8/8/8 w - - bm e4; id \"x\";\n";
    const std::string oneMore = "8/8/8/8/8/8/8/8 w - - bm e4; id \"y\";\n";
    for (const bool endless : {true, false}) {
        for (const bool oneProcessor : {false, true}) {
            SCOPED_TRACE(std::string(endless ? "endless" : "idle") + (oneProcessor ? ", one processor" : ", threads"));
            Pipe in, out, err;
            // Idle: the output's reader is gone from the start, so that the first write fails.
            if (!endless) out.closeRead();
            Surroundings s;
            s.input = in.read;
            s.output = out.write;
            s.error = err.write;
            s.oneProcessor = oneProcessor;
            const pid_t pid = start(programPath("sevrak"), {"-", "-"}, work.path(), s);
            in.closeRead();
            out.closeWrite();
            err.closeWrite();
            // Idle: 1000 lines, then, once the run has had the time to learn that its writes fail,
            // one line more, and then nothing, the input open, until the run has ended: whenever
            // the run learns of it, it holds one entry or none and the input has nothing ready.
            std::thread writer([&] {
                for (int round = 0; endless || round < 1; ++round)
                    if (::write(in.write, lines.data(), lines.size()) < 0) return;
                if (endless) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                (void)!::write(in.write, oneMore.data(), oneMore.size());
            });
            if (endless) {
                char head[100];
                pollfd p{out.read, POLLIN, 0};
                EXPECT_TRUE(::poll(&p, 1, boundMs()) > 0 && ::read(out.read, head, sizeof head) > 0)
                    << "no output for " << boundMs() / 1000 << " s";
                out.closeRead();
            }
            const Ended end = waitWithin(pid, boundMs(), "waiting with its output gone");
            const std::string console = drain(err.read);
            writer.join();  // its writes fail once the program, killed or not, has ended
            in.closeWrite();
            EXPECT_EQ(0, end.signal) << "killed after the timeout: the run did not end by itself";
            EXPECT_EQ(3, end.status);
            EXPECT_TRUE(console.ends_with(" positions\r\nError closing -\r\n")) << console;
        }
    }
}

// An entry that comes alone through a pipe whose writer then pauses (somebody typing, a producer
// between positions) is converted and its record written while the input stays open: nothing
// waits for a batch or a buffer to fill. On several cores and on one, for both programs.
TEST(EnvironmentRuns, AnEntryThatComesAloneIsWrittenWhileTheInputStaysOpen) {
    ScratchDir work("alone");
    ::signal(SIGPIPE, SIG_IGN);
    writeFile(work.path() / "in.epd", "8/8/8/8/8/8/8/8 w - - bm e4; id \"x\";\n");
    ASSERT_EQ(0, runProgram(programPath("sevrak"), {"in.epd", "in.pgn"}, work.path()).status);
    ASSERT_EQ(0, runProgram(programPath("quorlin"), {"in.pgn", "in.out"}, work.path()).status);
    for (const char* program : {"sevrak", "quorlin"}) {
        const std::string input = readFile(work.path() / (program == std::string("sevrak") ? "in.epd" : "in.pgn"));
        const std::string expected = readFile(work.path() / (program == std::string("sevrak") ? "in.pgn" : "in.out"));
        for (const bool oneProcessor : {false, true}) {
            SCOPED_TRACE(std::string(program) + (oneProcessor ? ", one processor" : ", threads"));
            fs::remove(work.path() / "out");
            Pipe in;
            Surroundings s;
            s.input = in.read;
            s.oneProcessor = oneProcessor;
            const pid_t pid = start(programPath(program), {"-", "out"}, work.path(), s);
            in.closeRead();
            ASSERT_EQ(static_cast<ssize_t>(input.size()), ::write(in.write, input.data(), input.size()));
            std::string written;
            waitUntil([&] { return (written = readFile(work.path() / "out")) == expected; });
            EXPECT_EQ(expected, written) << "the record is written while the input stays open";
            in.closeWrite();
            const Ended end = waitWithin(pid);
            EXPECT_EQ(0, end.status);
            EXPECT_EQ(expected, readFile(work.path() / "out"));
        }
    }
}

// The console may be no file of the run: its text would land among the records or be read back as
// input. Refused before anything is printed, the refusal on standard error, unless that is one of
// the files too; character devices stay allowed (see OneFifoOrDeviceOnBothSides).
TEST(EnvironmentRuns, AConsoleThatIsOneOfTheRunsFilesIsRefused) {
    ScratchDir work("console-file");
    const std::string epd = P + " bm e5;\n";
    const std::string banner = "\r\nEPD -> PGN   sevrak 1.0\r\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* stdoutFile;  // opened in the work folder with `stdoutFlags`, or a pipe
        int stdoutFlags;
        const char* stderrFile;  // opened for appending, or a pipe
        std::string refusal;     // on standard error
    } cases[] = {
        {"standard output into the output file",
         {"in.epd", "out.pgn"},
         "out.pgn",
         O_WRONLY,
         nullptr,
         banner + "cannot open out.pgn\r\n"},
        {"standard output appended to the input",
         {"in.epd", "o.pgn", "V"},
         "in.epd",
         O_WRONLY | O_APPEND,
         nullptr,
         banner + "cannot open in.epd\r\n"},
        {"standard output over the input's start, named as the output",
         {"in.epd", "/dev/stdout"},
         "in.epd",
         O_RDWR,
         nullptr,
         banner + "cannot open /dev/stdout\r\n"},
        {"standard error appended to the input, the output on standard output",
         {"in.epd", "-"},
         nullptr,
         0,
         "in.epd",
         ""},
        {"both standard streams into the output file", {"in.epd", "out.pgn"}, "out.pgn", O_WRONLY, "out.pgn", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(work / "in.epd", epd);
        writeFile(work / "out.pgn", "as it was");
        fs::remove(work / "o.pgn");
        Pipe out, err;
        const int stdoutFd = c.stdoutFile ? ::open((work / c.stdoutFile).c_str(), c.stdoutFlags) : -1;
        const int stderrFd = c.stderrFile ? ::open((work / c.stderrFile).c_str(), O_WRONLY | O_APPEND) : -1;
        Surroundings s;
        s.output = c.stdoutFile ? stdoutFd : out.write;
        s.error = c.stderrFile ? stderrFd : err.write;
        const pid_t pid = start(programPath("sevrak"), c.args, work.path(), s);
        out.closeWrite();
        err.closeWrite();
        if (stdoutFd >= 0) ::close(stdoutFd);
        if (stderrFd >= 0) ::close(stderrFd);
        EXPECT_EQ("", drain(out.read));
        EXPECT_EQ(c.refusal, drain(err.read));
        EXPECT_EQ(2, waitWithin(pid).status);
        EXPECT_EQ(epd, readFile(work / "in.epd"));
        EXPECT_EQ("as it was", readFile(work / "out.pgn"));
        EXPECT_FALSE(fs::exists(work / "o.pgn"));
    }
}

// An output that takes part of a write or none of it, with the reading and writing threads and on
// one processor, where the programs write in line. Eight records are 1160 bytes, one write for
// the whole run: under a 1024-byte limit the system takes 1024 of them and refuses the rest, so
// only a sink that counts what each write took sees the loss.
TEST(EnvironmentRuns, AWriteCutShortOrRefusedIsAnErrorWithOrWithoutThreads) {
    ScratchDir work("cut-write");
    std::string epd;
    for (int i = 1; i <= 8; ++i) epd += P + " bm e5; id \"A." + std::to_string(i) + "\";\n";
    writeFile(work / "in.epd", epd);
    ASSERT_EQ(0, runProgram(programPath("sevrak"), {"in.epd", "whole.pgn"}, work.path()).status);
    const std::string whole = readFile(work / "whole.pgn");
    ASSERT_EQ(1160u, whole.size());
    const struct {
        const char* name;
        const char* output;
        rlim_t fileSizeLimit;
        bool oneProcessor;
    } cases[] = {
        {"a 1024-byte limit inside the only write", "out.pgn", 1024, false},
        {"a 1024-byte limit inside the only write, one processor", "out.pgn", 1024, true},
        {"a full device", "/dev/full", RLIM_INFINITY, false},
        {"a full device, one processor", "/dev/full", RLIM_INFINITY, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(work / "out.pgn");
        Pipe out;
        Surroundings s;
        s.output = out.write;
        s.fileSizeLimit = c.fileSizeLimit;
        s.oneProcessor = c.oneProcessor;
        const pid_t pid = start(programPath("sevrak"), {"in.epd", c.output}, work.path(), s);
        out.closeWrite();
        const std::string console = drain(out.read);
        const Ended end = waitFor(pid);
        EXPECT_EQ(0, end.signal);
        EXPECT_EQ(3, end.status);
        EXPECT_EQ(std::string("\r\nEPD -> PGN   sevrak 1.0\r\nsevrak in.epd -> ") + c.output + "\r\n8 positions\r\n" +
                      "Error closing " + c.output + "\r\n",
                  console);
        if (c.fileSizeLimit != RLIM_INFINITY) {
            EXPECT_EQ(whole.substr(0, 1024), readFile(work / "out.pgn")) << "the file ends where the limit cut it";
        }
    }
}

TEST(EnvironmentRuns, NothingBehindACtrlZIsWaitedFor) {
    ScratchDir work("ctrl-z-pipe");
    Pipe in, out;
    const pid_t pid = startOnPipes("sevrak", {"-", "o.pgn"}, work.path(), in, out);
    const std::string typed = P +
                              " bm e5;\n\x1a"
                              "and more";
    ASSERT_EQ(static_cast<ssize_t>(typed.size()), ::write(in.write, typed.data(), typed.size()));
    // The pipe stays open: the run must end at the Ctrl-Z, not wait for the end of the pipe.
    const std::string console = drain(out.read);
    const Ended end = waitFor(pid);
    EXPECT_EQ(0, end.status);
    EXPECT_NE(std::string::npos, console.find("\r\n1 positions\r\n")) << console;
    EXPECT_EQ(6u, splitCrLf(readFile(work / "o.pgn")).size());
}

TEST(EnvironmentRuns, OneFifoOrDeviceOnBothSides) {
    ScratchDir work("same-device");
    ASSERT_EQ(0, ::mkfifo((work / "ff").c_str(), 0600));
    for (const char* program : {"sevrak", "quorlin"}) {
        SCOPED_TRACE(program);
        Pipe out;
        Surroundings s;
        s.output = out.write;
        const pid_t pid = start(programPath(program), {"ff", "ff"}, work.path(), s);
        out.closeWrite();
        const std::string console = drain(out.read);  // a hang shows as the timeout, then a kill
        if (console.find("cannot open") == std::string::npos) ::kill(pid, SIGKILL);
        const Ended end = waitFor(pid);
        EXPECT_EQ(2, end.status);
        EXPECT_NE(std::string::npos, console.find("\r\ncannot open ff\r\n")) << console;
    }
    // Character devices stay allowed on both sides.
    const Outcome nulls = runProgram(programPath("sevrak"), {"/dev/null", "/dev/null"}, work.path());
    EXPECT_EQ(0, nulls.status);
    EXPECT_EQ("\r\nEPD -> PGN   sevrak 1.0\r\nsevrak /dev/null -> /dev/null\r\n0 positions\r\n", nulls.console);
}

// A loop device on an image of EPD lines in `work`, detached on destruction; name() is empty where
// losetup fails (it needs root and /dev/loop-control).
class LoopDevice {
public:
    explicit LoopDevice(const ScratchDir& work) : image_((work / "disk.img").string()) {
        for (int i = 0; i < 2048; ++i) bytes_ += P + " bm e5;\n";
        bytes_.resize(64 * 1024, '\n');
        writeFile(image_, bytes_);
        const std::string attach = "losetup -f --show " + shellQuote(image_) + " 2>/dev/null";
        std::FILE* pipe = ::popen(attach.c_str(), "r");
        char name[256] = {};
        if (pipe && std::fgets(name, sizeof name, pipe) != nullptr) {
            name_ = name;
            name_.erase(name_.find_last_not_of("\n") + 1);
        }
        if (pipe) ::pclose(pipe);
    }
    ~LoopDevice() { detach(); }
    // Detaches the device, so that what was written through it has reached the image.
    void detach() {
        if (!name_.empty()) std::system(("losetup -d " + shellQuote(name_)).c_str());
        name_.clear();
    }
    const std::string& name() const { return name_; }
    // True when the image holds what it was made with.
    bool untouched() const { return readFile(image_) == bytes_; }

private:
    std::string image_, bytes_, name_;
};

TEST(EnvironmentRuns, OneBlockDeviceOnBothSidesLeavesItUntouched) {
    ScratchDir work("loop");
    LoopDevice loop(work);
    if (loop.name().empty()) GTEST_SKIP() << "skipped: no loop device here (losetup needs root and /dev/loop-control)";
    const std::string device = loop.name();
    const Outcome got = runProgram(programPath("sevrak"), {device, device}, work.path());
    loop.detach();
    EXPECT_EQ(2, got.status);
    EXPECT_NE(std::string::npos, got.console.find("\r\ncannot open " + device + "\r\n")) << got.console;
    EXPECT_TRUE(loop.untouched()) << "the image was written through the device";
}

// Two device nodes are one device when they name the same device number, whatever their inodes.
TEST(EnvironmentRuns, OneBlockDeviceUnderTwoNodesLeavesItUntouched) {
    ScratchDir work("loop-alias");
    LoopDevice loop(work);
    if (loop.name().empty()) GTEST_SKIP() << "skipped: no loop device here (losetup needs root and /dev/loop-control)";
    struct stat device;
    ASSERT_EQ(0, ::stat(loop.name().c_str(), &device));
    if (::mknod((work / "alias").c_str(), S_IFBLK | 0600, device.st_rdev) != 0) {
        GTEST_SKIP() << "skipped: mknod of a block device node fails here (it needs CAP_MKNOD)";
    }
    // On a file system mounted without devices the node would not open, and the run would say
    // "cannot open" for that reason alone.
    const int probe = ::open((work / "alias").c_str(), O_RDONLY);
    if (probe < 0) GTEST_SKIP() << "skipped: device nodes do not open in " << work.path();
    ::close(probe);
    const Outcome got = runProgram(programPath("sevrak"), {loop.name(), "./alias"}, work.path());
    loop.detach();
    EXPECT_EQ(2, got.status);
    EXPECT_NE(std::string::npos, got.console.find("\r\ncannot open ./alias\r\n")) << got.console;
    EXPECT_TRUE(loop.untouched()) << "the image was written through the device";
}

// The wait for Enter takes piped input up to its first line end, and 1999 bytes at most, so that an
// input without line ends cannot keep it: the rest stays for the next reader.
TEST(EnvironmentRuns, TheUsageScreenTakesOnlyTheFirstLineOfPipedInput) {
    ScratchDir work("usage-pipe");
    const struct {
        const char* name;
        const char* program;
        std::string typed;
        std::string left;
    } cases[] = {
        {"a line, then more", "sevrak", "abc\nrest", "rest"},
        {"a line, then more", "quorlin", "abc\nrest", "rest"},
        {"a line end as the 1999th byte", "sevrak", std::string(1998, 'x') + "\nrest", "rest"},
        {"a line end behind 1999 bytes", "quorlin", std::string(1999, 'x') + "\nrest", "\nrest"},
        {"3000 bytes without a line end", "sevrak", std::string(3000, 'x'), std::string(1001, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + ": " + c.name);
        Pipe in, out;
        ASSERT_EQ(static_cast<ssize_t>(c.typed.size()), ::write(in.write, c.typed.data(), c.typed.size()));
        in.closeWrite();
        const pid_t pid = startOnPipes(c.program, {}, work.path(), in, out);
        const std::string console = drain(out.read);
        const Ended end = waitFor(pid);
        EXPECT_EQ(1, end.status);
        EXPECT_NE(std::string::npos, console.find("(E)valuation on  (I)nfos on   (G)enerate counter on\r\n"));
        const std::string left = drain(in.read);
        EXPECT_TRUE(left == c.left) << "what follows the wait is left for the next reader: " << left.size()
                                    << " bytes, not " << c.left.size();
    }
    {
        SCOPED_TRACE("an input without line ends: one line's worth is read, no more");
        Surroundings s;
        s.input = ::open("/dev/zero", O_RDONLY);
        const Ended end = waitWithin(start(programPath("sevrak"), {}, work.path(), s));
        ::close(s.input);
        EXPECT_EQ(0, end.signal) << "killed after the timeout: the wait read on and on";
        EXPECT_EQ(1, end.status);
    }
}

// "--help" and "--version" as the only argument answer at once and read nothing: standard input is
// a pipe that stays open, with a line in it that must still be there afterwards. Any other single
// argument shows the usage screen and takes that line as its Enter.
TEST(EnvironmentRuns, HelpAndVersionAnswerWithoutReadingInput) {
    ScratchDir work("help-version");
    const auto golden = [](const std::string& name) {
        return readFile(fs::path(GOLDEN_DIR) / name / "expected" / "console");
    };
    const struct {
        const char* program;
        std::vector<std::string> args;
        bool outputFull;  // standard output on /dev/full, else a pipe
        std::string shown;
        int status;
        std::string inputLeft;
    } cases[] = {
        {"sevrak", {"--help"}, false, golden("sevrak-help"), 0, "typed\n"},
        {"quorlin", {"--help"}, false, golden("quorlin-help"), 0, "typed\n"},
        {"sevrak", {"--version"}, false, "sevrak " SEVRAK_PROJECT_VERSION "\n", 0, "typed\n"},
        {"quorlin", {"--version"}, false, "quorlin " SEVRAK_PROJECT_VERSION "\n", 0, "typed\n"},
        {"sevrak", {"--version"}, true, "", 3, "typed\n"},
        {"quorlin", {"--help"}, true, "", 3, "typed\n"},
        {"sevrak", {"-h"}, false, golden("sevrak-usage-dash-h"), 1, ""},
        {"quorlin", {"--versio"}, false, golden("quorlin-usage-version-cut-short"), 1, ""},
        {"sevrak", {"--HELP"}, false, golden("sevrak-usage-dash-h"), 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args[0] + (c.outputFull ? " >/dev/full" : ""));
        ASSERT_FALSE(c.shown.empty() && !c.outputFull) << "a golden case is missing";
        Pipe in, out;
        ASSERT_EQ(6, ::write(in.write, "typed\n", 6));
        Surroundings s;
        s.input = in.read;
        s.output = c.outputFull ? ::open("/dev/full", O_WRONLY) : out.write;
        const pid_t pid = start(programPath(c.program), c.args, work.path(), s);
        if (c.outputFull) ::close(s.output);
        out.closeWrite();
        const std::string shown = drain(out.read);
        const Ended end = waitWithin(pid);
        EXPECT_EQ(0, end.signal) << "killed after the timeout: the run waited on its input";
        EXPECT_EQ(c.status, end.status);
        EXPECT_EQ(c.shown, shown);
        in.closeWrite();
        EXPECT_EQ(c.inputLeft, drain(in.read));
    }
}

// A console that is a regular file gets its messages in blocks, but the usage screen is all there
// before the wait: whoever reads the file while the program waits for Enter sees what to type.
TEST(EnvironmentRuns, AConsoleFileHoldsTheUsageScreenDuringTheWait) {
    ScratchDir work("usage-file");
    Pipe in;
    Surroundings s;
    s.input = in.read;
    s.output = ::open((work / "console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = start(programPath("sevrak"), {}, work.path(), s);
    ::close(s.output);
    in.closeRead();
    const std::string last = "(E)valuation on  (I)nfos on   (G)enerate counter on\r\n";
    std::string shown;
    waitUntil([&] { return (shown = readFile(work / "console.txt")).ends_with(last); });
    EXPECT_TRUE(shown.ends_with(last)) << "the usage screen was not all in the file during the wait: " << shown;
    ASSERT_EQ(1, ::write(in.write, "\n", 1));
    EXPECT_EQ(1, waitWithin(pid).status);
}

TEST(EnvironmentRuns, ALineFromAPipeIsReportedBeforeTheInputEnds) {
    ScratchDir work("pipe-messages");
    Pipe in, out;
    const pid_t pid = startOnPipes("sevrak", {"/dev/stdin", "o.pgn"}, work.path(), in, out);
    ASSERT_EQ(9, ::write(in.write, "bad line\n", 9));
    const std::string expected = "skipping entry 1:Unexpected end of FEN string:\r\nbad line\r\n\r\n";
    std::string console;
    char buffer[4096];
    while (console.find(expected) == std::string::npos) {
        pollfd p{out.read, POLLIN, 0};
        if (::poll(&p, 1, boundMs()) <= 0) break;  // the message never came while the pipe was open
        const ssize_t n = ::read(out.read, buffer, sizeof buffer);
        if (n <= 0) break;
        console.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_NE(std::string::npos, console.find(expected)) << console;
    in.closeWrite();
    console += drain(out.read);
    EXPECT_EQ(0, waitFor(pid).status);
    EXPECT_NE(std::string::npos, console.find("\r\n1 positions\r\n"));
}

// Of the process `pid`'s memory in KiB, the figure after `field` in its status (VmRSS: resident
// now, VmHWM: the peak), or -1.
long memoryKiB(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    return -1;
}

// The run's memory is had, page by page, before its output is opened: under a limit of resident
// memory (a container's) a shortage then comes before the output is touched, never in the middle
// of a run. So the memory resident when the progress line shows (the output just opened, nothing
// read yet) is nearly all the run will ever take: the peak after a 20 MB conversion through the
// same pipe, with the echo, read while the pipe is still open, exceeds it by no more than the threads' stacks
// and the like. Cleared memory alone would not do: malloc and memset become calloc, whose zero
// pages stay untouched until written.
TEST(EnvironmentRuns, TheRunsMemoryIsResidentBeforeItsOutputIsOpened) {
    if (const char* wrapper = runWrapper())
        GTEST_SKIP() << "skipped: the programs run through " << wrapper << ", whose memory is not theirs";
    if (kSanitized) GTEST_SKIP() << "skipped: a sanitizer's shadow memory grows with what the run touches";
    ScratchDir work("resident");
    std::string epd;
    while (epd.size() < (20u << 20)) epd += P + " bm e5; id \"r." + std::to_string(epd.size()) + "\"; ce 35;\n";
    writeFile(work / "in.epd", epd);
    ASSERT_EQ(0, runProgram(programPath("sevrak"), {"in.epd", "whole.pgn"}, work.path()).status);
    const auto wholeSize = fs::file_size(work / "whole.pgn");
    for (const int processors : {1, 2, 0}) {
        SCOPED_TRACE(processors == 0 ? "every processor" : std::to_string(processors) + " processors");
        Pipe in, console;
        Surroundings s;
        s.input = in.read;
        s.output = console.write;
        s.processors = processors;
        // With the echo on, the messages' memory is used too.
        const pid_t pid = start(programPath("sevrak"), {"-", "out.pgn", "V"}, work.path(), s);
        in.closeRead();
        console.closeWrite();
        std::string shown;
        while (shown.find(" -> out.pgn") == std::string::npos) {
            char buffer[4096];
            pollfd p{console.read, POLLIN, 0};
            const ssize_t n = ::poll(&p, 1, boundMs()) > 0 ? ::read(console.read, buffer, sizeof buffer) : 0;
            if (n <= 0) break;
            shown.append(buffer, static_cast<std::size_t>(n));
        }
        const long atStart = memoryKiB(pid, "VmRSS:");
        std::thread writer([&] { [[maybe_unused]] auto n = ::write(in.write, epd.data(), epd.size()); });
        std::thread reader([&] { drain(console.read); });
        // Every record written, the input still open: the run's peak so far is its peak.
        const bool converted = waitUntil([&] {
            std::error_code error;
            return fs::file_size(work / "out.pgn", error) == wholeSize;
        });
        const long peak = memoryKiB(pid, "VmHWM:");
        writer.join();
        in.closeWrite();
        EXPECT_EQ(0, waitFor(pid).status);
        reader.join();
        ASSERT_TRUE(converted) << "the records of the whole input never came";
        EXPECT_GT(atStart, 0);
        EXPECT_GE(atStart + 1024, peak) << atStart << " KiB resident at the start, " << peak << " at the peak";
    }
}

}  // namespace

namespace {

using namespace e2e;

// "-" names standard input as the input and standard output as the output; with the output
// there, the console moves to standard error, the same bytes.
TEST(StandardStreams, DashForInputAndOutput) {
    ScratchDir work("dash");
    const std::string epd = P + " bm e5; id \"A.017\";\n8/8/8/8/8/8/8/8 w - -\nbad\n";
    writeFile(work / "in.epd", epd);
    const Outcome normal = runProgram(programPath("sevrak"), {"in.epd", "ref.pgn"}, work.path());
    const std::string pgn = readFile(work / "ref.pgn");
    const auto consoleFor = [&](const std::string& in, const std::string& out) {
        std::string c = normal.console;
        const std::string from = "sevrak in.epd -> ref.pgn", to = "sevrak " + in + " -> " + out;
        return c.replace(c.find(from), from.size(), to);
    };
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool stdinFromFile;        // else /dev/null
        const char* stdoutTarget;  // "pipe", or a file opened for appending, or a device
        std::string expectedStdout, expectedStderr;
        int status;
    } cases[] = {
        {"both", {"-", "-"}, true, "pipe", pgn, consoleFor("-", "-"), 0},
        {"input only", {"-", "out.pgn"}, true, "pipe", consoleFor("-", "out.pgn"), "", 0},
        {"output only", {"in.epd", "-"}, false, "pipe", pgn, consoleFor("in.epd", "-"), 0},
        {"output on a full device",
         {"in.epd", "-"},
         false,
         "/dev/full",
         "",
         consoleFor("in.epd", "-") + "Error closing -\r\n",
         3},
        {"output appended to the input itself",
         {"-", "-"},
         true,
         "in.epd",
         "",
         "\r\nEPD -> PGN   sevrak 1.0\r\ncannot open -\r\n",
         2},
        {"a file named like a dash is another file",
         {"in.epd", "./-"},
         false,
         "pipe",
         consoleFor("in.epd", "./-"),
         "",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(work / "out.pgn");
        fs::remove(work / "-");
        const int input = c.stdinFromFile ? ::open((work / "in.epd").c_str(), O_RDONLY) : -1;
        Pipe out, err;
        const bool toPipe = std::string(c.stdoutTarget) == "pipe";
        const std::string target = c.stdoutTarget[0] == '/' ? c.stdoutTarget : (work / c.stdoutTarget).string();
        const int file = toPipe ? -1 : ::open(target.c_str(), O_WRONLY | O_APPEND);
        Surroundings s;
        s.input = input;
        s.output = toPipe ? out.write : file;
        s.error = err.write;
        const pid_t pid = start(programPath("sevrak"), c.args, work.path(), s);
        out.closeWrite();
        err.closeWrite();
        if (input >= 0) ::close(input);
        if (file >= 0) ::close(file);
        const std::string gotOut = drain(out.read);
        const std::string gotErr = drain(err.read);
        const Ended end = waitFor(pid);
        EXPECT_EQ(c.status, end.status);
        EXPECT_EQ(c.expectedStdout, gotOut);
        EXPECT_EQ(c.expectedStderr, gotErr);
        if (c.args[1] == "out.pgn" || c.args[1] == "./-") {
            EXPECT_EQ(pgn, readFile(work / (c.args[1] == "out.pgn" ? "out.pgn" : "-")));
        }
        EXPECT_EQ(epd, readFile(work / "in.epd")) << "the input is never touched";
    }
}

// A closed standard descriptor named by "-" is the null device: nothing to read, or everything
// written away, and no file the run opens takes its place.
TEST(StandardStreams, DashOnAClosedDescriptorIsTheNullDevice) {
    ScratchDir work("dash-closed");
    const std::string epd = P + " bm e5;\n";
    writeFile(work / "small.epd", epd);
    const std::string banner = "\r\nEPD -> PGN   sevrak 1.0\r\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool closeInput, closeOutput;
        std::string console;  // on standard output, or on standard error with "-" as the output
    } cases[] = {
        {"standard input closed, read as -",
         {"-", "out.pgn"},
         true,
         false,
         banner + "sevrak - -> out.pgn\r\n0 positions\r\n"},
        {"standard output closed, written as -",
         {"small.epd", "-"},
         false,
         true,
         banner + "sevrak small.epd -> -\r\n1 positions\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(work / "out.pgn");
        Pipe console;
        Surroundings s;
        s.closeInput = c.closeInput;
        s.closeOutput = c.closeOutput;
        (c.args[1] == "-" ? s.error : s.output) = console.write;
        const pid_t pid = start(programPath("sevrak"), c.args, work.path(), s);
        console.closeWrite();
        const std::string shown = drain(console.read);
        const Ended end = waitFor(pid);
        EXPECT_EQ(0, end.signal);
        EXPECT_EQ(0, end.status);
        EXPECT_EQ(c.console, shown);
        if (c.args[1] == "out.pgn") {
            EXPECT_EQ("", readFile(work / "out.pgn"));
        }
        EXPECT_EQ(epd, readFile(work / "small.epd")) << "the input is never touched";
    }
}

TEST(StandardStreams, QuorlinReadsAPipelineThroughDashes) {
    ScratchDir work("dash-quorlin");
    writeFile(work / "in.pgn", "[Site \"bM e5 A.017\"]\n[FEN \"" + P + " 0 1\"]\n");
    const int input = ::open((work / "in.pgn").c_str(), O_RDONLY);
    Pipe out, err;
    Surroundings s;
    s.input = input;
    s.output = out.write;
    s.error = err.write;
    const pid_t pid = start(programPath("quorlin"), {"-", "-", "V"}, work.path(), s);
    out.closeWrite();
    err.closeWrite();
    ::close(input);
    EXPECT_EQ(P + " bm e5; id \"A.017\";\r\n", drain(out.read));
    EXPECT_EQ(
        "\r\nPGN -> EPD   quorlin 1.0\r\nquorlin - -> -\r\nentry 1:bM: >e5< \r\nentry 1: id: >A.017< \r\n1 "
        "positions.\r\n",
        drain(err.read));
    EXPECT_EQ(0, waitFor(pid).status);
}

}  // namespace

namespace {

using namespace e2e;

// True once some thread of `pid` waits in poll(), false when the process ends first or the bound
// passes (a failure signal only).
bool waitUntilPolling(pid_t pid) {
#if defined(__x86_64__)
    const std::set<std::string> pollCalls{"7", "271"};  // poll, ppoll
#else
    const std::set<std::string> pollCalls{"73"};  // ppoll
#endif
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    for (int waited = 0; waited < boundMs(); ++waited) {
        std::error_code ec;
        for (const auto& task : fs::directory_iterator(tasks, ec)) {
            std::istringstream call(readFile(task.path() / "syscall"));
            std::string number;
            call >> number;
            if (pollCalls.count(number)) return true;
        }
        const std::string stat = readFile(fs::path("/proc") / std::to_string(pid) / "stat");
        const std::size_t close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z")) return false;
        ::usleep(1000);
    }
    return false;
}

void makeNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A pipe that a parent left non-blocking says "try again" rather than waiting: the programs wait
// for it, on the input side and on the console's. Each case waits until the program is polling
// before it gives the pipe what the program needs, so the "try again" always comes.
TEST(StandardStreams, NonBlockingPipesAreWaitedFor) {
#ifdef SEVRAK_TEST_EMULATOR
    GTEST_SKIP() << "skipped: under " SEVRAK_TEST_EMULATOR
                    " the kernel shows the host's system call numbers "
                    "in /proc/PID/task/*/syscall, not this processor's, so the wait in poll() is never seen";
#endif
    ScratchDir work("non-blocking");
    const std::string epd = P + " bm e5; id \"A.017\";\n8/8/8/8/8/8/8/8 w - -\n";
    writeFile(work / "in.epd", epd);
    const Outcome normal = runProgram(programPath("sevrak"), {"in.epd", "ref.pgn"}, work.path());
    {
        SCOPED_TRACE("standard input: empty at first");
        Pipe in, out;
        makeNonBlocking(in.read);
        const pid_t pid = startOnPipes("sevrak", {"-", "out.pgn"}, work.path(), in, out);
        EXPECT_TRUE(waitUntilPolling(pid));
        ASSERT_EQ(static_cast<ssize_t>(epd.size()), ::write(in.write, epd.data(), epd.size()));
        in.closeWrite();
        drain(out.read);
        EXPECT_EQ(0, waitFor(pid).status);
        EXPECT_EQ(readFile(work / "ref.pgn"), readFile(work / "out.pgn"));
    }
    {
        SCOPED_TRACE("console: full at first");
        Pipe in, out;
        makeNonBlocking(out.write);
        std::size_t filled = 0;
        const std::string filler(4096, 'f');
        while (::write(out.write, filler.data(), filler.size()) > 0) filled += filler.size();
        const pid_t pid = startOnPipes("sevrak", {"in.epd", "out2.pgn"}, work.path(), in, out);
        EXPECT_TRUE(waitUntilPolling(pid));
        const std::string console = drain(out.read);
        EXPECT_EQ(0, waitFor(pid).status);
        ASSERT_LE(filled, console.size());
        const std::string banner = normal.console.substr(0, normal.console.find("\r\nsevrak ") + 2);
        EXPECT_EQ(banner + "sevrak in.epd -> out2.pgn\r\n2 positions\r\n", console.substr(filled));
    }
}

}  // namespace
