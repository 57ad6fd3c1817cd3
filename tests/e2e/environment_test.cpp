// What a run does about its surroundings: a console or output pipe whose reader has gone, a
// file-size limit, closed standard descriptors, one FIFO or device on both sides, piped input
// after the usage screen and on the input side. Every case is built deterministically: a pipe
// closed before the program starts, a limit set in the launcher, descriptors closed before exec.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <sstream>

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
    std::string normalOutput(const Program& p) { return readFile(work_ / (p.name == std::string("sevrak") ? "in.pgn" : "back.epd")); }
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
        // The console of a failed run: the normal one for another output name, then the message.
        const auto failed = [&](const std::string& name) {
            const std::size_t progress = console.find(std::string("\r\n") + p.name + " ") + 2;
            const std::size_t rest = console.find("\r\n", progress) + 2;
            return console.substr(0, progress) + p.name + " " + p.input + " -> " + name + "\r\n" +
                   console.substr(rest) + "Error closing " + name + "\r\n";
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
            EXPECT_EQ(failed("limited.txt"), got);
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
            const int reader = ::open(fifo.c_str(), O_RDONLY);  // waits for the program's open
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
            EXPECT_EQ(failed("fifo"), shown);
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

TEST(EnvironmentRuns, NothingBehindACtrlZIsWaitedFor) {
    ScratchDir work("ctrl-z-pipe");
    Pipe in, out;
    const pid_t pid = startOnPipes("sevrak", {"-", "o.pgn"}, work.path(), in, out);
    const std::string typed = P + " bm e5;\n\x1a" "and more";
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

TEST(EnvironmentRuns, OneBlockDeviceOnBothSidesLeavesItUntouched) {
    ScratchDir work("loop");
    const std::string image = (work / "disk.img").string();
    std::string bytes;
    for (int i = 0; i < 2048; ++i) bytes += P + " bm e5;\n";
    bytes.resize(64 * 1024, '\n');
    writeFile(image, bytes);
    const std::string attach = "losetup -f --show " + shellQuote(image) + " 2>/dev/null";
    std::FILE* pipe = ::popen(attach.c_str(), "r");
    char name[256] = {};
    const bool attached = pipe && std::fgets(name, sizeof name, pipe) != nullptr;
    if (pipe) ::pclose(pipe);
    if (!attached) GTEST_SKIP() << "skipped: no loop device here (losetup needs root and /dev/loop-control)";
    std::string device(name);
    device.erase(device.find_last_not_of("\n") + 1);
    const Outcome got = runProgram(programPath("sevrak"), {device, device}, work.path());
    std::system(("losetup -d " + shellQuote(device)).c_str());
    EXPECT_EQ(2, got.status);
    EXPECT_NE(std::string::npos, got.console.find("\r\ncannot open " + device + "\r\n")) << got.console;
    EXPECT_EQ(bytes, readFile(image));
}

TEST(EnvironmentRuns, TheUsageScreenTakesOnlyTheFirstLineOfPipedInput) {
    ScratchDir work("usage-pipe");
    for (const char* program : {"sevrak", "quorlin"}) {
        SCOPED_TRACE(program);
        Pipe in, out;
        const std::string typed = "abc\nrest";
        ASSERT_EQ(static_cast<ssize_t>(typed.size()), ::write(in.write, typed.data(), typed.size()));
        in.closeWrite();
        const pid_t pid = startOnPipes(program, {}, work.path(), in, out);
        const std::string console = drain(out.read);
        const Ended end = waitFor(pid);
        EXPECT_EQ(1, end.status);
        EXPECT_NE(std::string::npos, console.find("(E)valuation on  (I)nfos on   (G)enerate counter on\r\n"));
        EXPECT_EQ("rest", drain(in.read)) << "what follows the first line is left for the next reader";
    }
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
        if (::poll(&p, 1, 20000) <= 0) break;  // the message never came while the pipe was open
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
        bool stdinFromFile;       // else /dev/null
        const char* stdoutTarget;  // "pipe", or a file opened for appending, or a device
        std::string expectedStdout, expectedStderr;
        int status;
    } cases[] = {
        {"both", {"-", "-"}, true, "pipe", pgn, consoleFor("-", "-"), 0},
        {"input only", {"-", "out.pgn"}, true, "pipe", consoleFor("-", "out.pgn"), "", 0},
        {"output only", {"in.epd", "-"}, false, "pipe", pgn, consoleFor("in.epd", "-"), 0},
        {"output on a full device", {"in.epd", "-"}, false, "/dev/full", "",
         consoleFor("in.epd", "-") + "Error closing -\r\n", 3},
        {"output appended to the input itself", {"-", "-"}, true, "in.epd", "",
         "\r\nEPD -> PGN   sevrak 1.0\r\ncannot open -\r\n", 2},
        {"a file named like a dash is another file", {"in.epd", "./-"}, false, "pipe", consoleFor("in.epd", "./-"), "",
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
    EXPECT_EQ("\r\nPGN -> EPD   quorlin 1.0\r\nquorlin - -> -\r\nentry 1:bM: >e5< \r\nentry 1: id: >A.017< \r\n1 positions.\r\n",
              drain(err.read));
    EXPECT_EQ(0, waitFor(pid).status);
}

}  // namespace

namespace {

using namespace e2e;

// True once some thread of `pid` waits in poll(), false when the process ends first or 20 s pass
// (a failure signal only).
bool waitUntilPolling(pid_t pid) {
#if defined(__x86_64__)
    const std::set<std::string> pollCalls{"7", "271"};  // poll, ppoll
#else
    const std::set<std::string> pollCalls{"73"};  // ppoll
#endif
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    for (int i = 0; i < 20000; ++i) {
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
    GTEST_SKIP() << "skipped: under " SEVRAK_TEST_EMULATOR " the kernel shows the host's system call numbers "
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
