// The Windows build on Windows's own pipes, under Wine: a named pipe given by its name as the output
// or the input, which nothing may open before the run does; the file source's look at whether a
// read of a pipe would wait (pipe_check.exe); and a Ctrl-C, which Wine brings to the program as
// the console's event when the program's process gets SIGINT, while a write waits on a full pipe
// (the run goes on writing and ends on a whole record) and while a read waits on an empty one
// (the end of the input, no read error). The server end of each named pipe is pipe_peer.exe.
// Skipped but under SEVRAK_RUN_WRAPPER=wine with those two helpers beside the programs; every wait
// has its own bound, only the sign of a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/process.h"

namespace {

using namespace e2e;

// The exit status of a run that a Ctrl-C ended: Wine hands on the low byte of its exit code,
// STATUS_CONTROL_C_EXIT.
constexpr int kControlCExit = 0xC000013A & 0xFF;

const std::string P = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";

std::string suite(int lines) {
    std::string epd;
    for (int i = 0; i < lines; ++i) epd += P + " bm e5; id \"pipe." + std::to_string(i) + "\"; ce 35;\n";
    return epd;
}

std::size_t records(const std::string& pgn) {
    std::size_t n = 0;
    for (std::size_t at = pgn.find("[Site "); at != std::string::npos; at = pgn.find("[Site ", at + 1)) ++n;
    return n;
}

// Where `actual` is not what was expected, a failure that says where the two part, in a few bytes
// of each, instead of printing every byte of a large output.
void expectSameBytes(std::string_view expected, std::string_view actual, const std::string& what) {
    if (expected == actual) return;
    const std::size_t at =
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first - expected.begin();
    ADD_FAILURE() << what << ": " << actual.size() << " bytes where " << expected.size()
                  << " were expected, parting at " << at << ": \"" << expected.substr(at, 60) << "\" against \""
                  << actual.substr(at, 60) << "\"";
}

// True while `signal`, sent with kill(), waits for a thread of the process `pid` to take it.
bool signalPending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("ShdPnd:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// A Ctrl-C for the program under Wine: SIGINT, which Wine turns into the console's event, run by a
// thread that it makes for the handler. The test goes on once the signal is taken and the handler
// has had a while to do whatever it does to the run's thread: a run that is right passes however
// short the while, one whose handler cancels a waiting write shows it only where the write is
// cancelled before its pipe is read again.
void sendCtrlC(pid_t pid) {
    ::kill(pid, SIGINT);
    EXPECT_TRUE(waitUntil([&] { return !signalPending(pid, SIGINT); })) << "the Ctrl-C was never taken";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

bool underWine() {
    const char* wrapper = runWrapper();
    return wrapper && std::string_view(wrapper).find("wine") != std::string_view::npos;
}

// True when every thread of the process `pid` sleeps: the program's and Wine's own.
bool everyThreadSleeps(pid_t pid) {
    std::error_code gone;
    int threads = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        const std::string stat = readFile(task.path() / "stat");
        const std::size_t name = stat.rfind(')');
        if (name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] != 'S') return false;
        ++threads;
    }
    return !gone && threads > 0;
}

// A Windows program of the build under Wine whose standard input and output are the test's pipes:
// pipe_peer.exe, the server end of a named pipe, told to go on by a line and saying what it does.
class Peer {
public:
    Peer(const std::vector<std::string>& args, const fs::path& cwd) {
        Surroundings s;
        s.input = toPeer_.read;
        s.output = fromPeer_.write;
        pid_ = start(programPath("pipe_peer"), args, cwd, s);
        toPeer_.closeRead();
        fromPeer_.closeWrite();
    }
    ~Peer() {
        toPeer_.closeWrite();
        if (pid_ > 0) waitFor(pid_, "serving its pipe");
    }
    // Its next line, without the CR LF; empty where none comes within the bound.
    std::string nextLine() {
        for (std::size_t end; (end = said_.find('\n')) == std::string::npos;) {
            pollfd p{fromPeer_.read, POLLIN, 0};
            char bytes[256];
            const ssize_t got = ::poll(&p, 1, boundMs()) > 0 ? ::read(fromPeer_.read, bytes, sizeof bytes) : 0;
            if (got <= 0) {
                ADD_FAILURE() << "pipe_peer said no more after \"" << said_ << "\"";
                return {};
            }
            said_.append(bytes, static_cast<std::size_t>(got));
        }
        const std::size_t end = said_.find('\n');
        std::string line = said_.substr(0, end > 0 && said_[end - 1] == '\r' ? end - 1 : end);
        said_.erase(0, end + 1);
        return line;
    }
    void goOn() { EXPECT_EQ(3, ::write(toPeer_.write, "go\n", 3)); }
    Ended ended() {
        const Ended end = waitFor(pid_, "serving its pipe");
        pid_ = -1;
        return end;
    }

private:
    Pipe toPeer_, fromPeer_;
    pid_t pid_ = -1;
    std::string said_;
};

class WindowsPipes : public testing::Test {
protected:
    void SetUp() override {
        if (!underWine())
            GTEST_SKIP() << "skipped: Windows's own pipes are there for the .exe files under Wine only "
                            "(SEVRAK_RUN_WRAPPER=wine)";
        if (!fs::exists(programPath("pipe_peer")) || !fs::exists(programPath("pipe_check")))
            GTEST_SKIP() << "skipped: the build's pipe_peer and pipe_check are not beside the programs";
        ::signal(SIGPIPE, SIG_IGN);
    }
    ScratchDir dir_{"windows-pipes"};
    const std::string pipeName_ = "sevrak-e2e-" + std::to_string(::getpid());
    std::string pipePath() const { return "\\\\.\\pipe\\" + pipeName_; }
    // What `program` makes of `name` in the scratch folder, run on files.
    std::string converted(const char* program, const std::string& name) {
        EXPECT_EQ(0, runProgram(programPath(program), {name, "expected.out"}, dir_.path()).status);
        return readFile(dir_ / "expected.out");
    }
    // The program run with its standard output on a file beside the scratch folder, whose bytes
    // land in `console` once it has ended.
    pid_t startProgram(const char* program, const std::vector<std::string>& args, int input = -1) {
        consoleFd_ = ::open(consolePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        Surroundings s;
        s.input = input;
        s.output = consoleFd_;
        const pid_t pid = start(programPath(program), args, dir_.path(), s);
        ::close(consoleFd_);
        return pid;
    }
    std::string console() {
        const std::string bytes = readFile(consolePath());
        fs::remove(consolePath());
        return bytes;
    }

private:
    fs::path consolePath() const { return dir_.path().string() + ".console"; }
    int consoleFd_ = -1;
};

TEST_F(WindowsPipes, TheFileSourceAsksAPipeWhetherAReadWouldWait) {
    // Its own bound on a read that waits comes before the test's on the process.
    const pid_t check = startProgram("pipe_check", {std::to_string(boundMs() / 2)});
    EXPECT_EQ(0, waitFor(check, "checking its pipes").status) << console();
}

// Each spelling of a pipe's name as the output, and a name as the input of both programs: the run
// is the pipe's one client, and its bytes are those of a run on files.
TEST_F(WindowsPipes, ANamedPipeByItsNameIsTheRunsOutputOrInput) {
    writeFile(dir_ / "suite.epd", suite(3000));
    const std::string pgn = converted("sevrak", "suite.epd");
    writeFile(dir_ / "suite.pgn", pgn);
    const std::string epd = converted("quorlin", "suite.pgn");
    struct Case {
        const char* program;
        std::string input, output;  // "PIPE" for the pipe's name
        const char* file;           // what the peer takes into or gives from
        const std::string& expected;
    } cases[] = {
        {"sevrak", "suite.epd", "PIPE", "taken.out", pgn},
        {"sevrak", "suite.epd", "//./PIPE/" + pipeName_, "taken.out", pgn},
        {"sevrak", "-", "PIPE", "taken.out", pgn},
        {"sevrak", "PIPE", "made.out", "suite.epd", pgn},
        {"quorlin", "PIPE", "made.out", "suite.pgn", epd},
    };
    for (const Case& c : cases) {
        const bool taking = c.output != "made.out";
        const std::string input = c.input == "PIPE" ? pipePath() : c.input;
        const std::string output = c.output == "PIPE" ? pipePath() : c.output;
        SCOPED_TRACE(std::string(c.program) + " " + input + " " + output);
        fs::remove(dir_ / "made.out");
        Peer peer({taking ? "take" : "give", pipeName_, c.file}, dir_.path());
        ASSERT_EQ("listening", peer.nextLine());
        const int stdinFd = input == "-" ? ::open((dir_ / "suite.epd").c_str(), O_RDONLY | O_CLOEXEC) : -1;
        const pid_t run = startProgram(c.program, {input, output}, stdinFd);
        if (stdinFd >= 0) ::close(stdinFd);
        EXPECT_EQ(taking ? "connected" : "given", peer.nextLine());
        peer.goOn();
        EXPECT_EQ(0, waitFor(run).status);
        EXPECT_EQ(0, peer.ended().status);
        const std::string said = console();
        expectSameBytes(c.expected, readFile(dir_ / (taking ? c.file : "made.out")), "the output of " + said);
    }
}

// A Ctrl-C while the run's write waits on a full pipe, the input a pipe that never runs dry: the
// run goes on writing what it has, ends on a whole record, and says as many as it wrote.
TEST_F(WindowsPipes, ACtrlCWhileAWriteWaitsLeavesWholeRecords) {
    const std::string epd = suite(100000);
    writeFile(dir_ / "suite.epd", epd);
    const std::string whole = converted("sevrak", "suite.epd");
    Peer peer({"take", pipeName_, "taken.out"}, dir_.path());
    ASSERT_EQ("listening", peer.nextLine());
    Pipe input;
    const pid_t run = startProgram("sevrak", {"-", pipePath()}, input.read);
    input.closeRead();
    std::atomic<bool> enough{false};
    std::thread feeder([&] {
        for (std::string_view rest = epd; !rest.empty() && !enough.load();) {
            pollfd p{input.write, POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::write(input.write, rest.data(), std::min<std::size_t>(rest.size(), 512));
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    });
    EXPECT_EQ("connected", peer.nextLine());
    // The input has no room while nothing of the program runs: it waits in its write of the pipe.
    const auto inputFull = [&] {
        pollfd p{input.write, POLLOUT, 0};
        return ::poll(&p, 1, 0) == 0;
    };
    EXPECT_TRUE(waitUntil([&] { return inputFull() && everyThreadSleeps(run); })) << "the run never waited";
    sendCtrlC(run);
    peer.goOn();
    const Ended end = waitFor(run, "stopped");
    enough = true;
    feeder.join();
    EXPECT_EQ(0, peer.ended().status);
    const std::string taken = readFile(dir_ / "taken.out");
    const std::string said = console();
    EXPECT_EQ(kControlCExit, end.status) << said;
    EXPECT_EQ(std::string::npos, said.find("rror")) << said;
    ASSERT_LT(taken.size(), whole.size()) << "the Ctrl-C came after the end";
    expectSameBytes(std::string_view(whole).substr(0, taken.size()), taken, "the output");
    EXPECT_TRUE(whole.compare(taken.size(), 6, "[Site ") == 0)
        << "a record cut short at the end: ..." << taken.substr(taken.size() - std::min<std::size_t>(taken.size(), 80));
    EXPECT_NE(std::string::npos, said.find("\r\n" + std::to_string(records(taken)) + " positions\r\n")) << said;
}

// A Ctrl-C while the run's read waits on an empty pipe whose writer stays: the end of the input,
// everything before it converted and written, no read error.
TEST_F(WindowsPipes, ACtrlCEndsAReadThatWaitsOnAPipe) {
    writeFile(dir_ / "suite.epd", suite(20));
    const std::string whole = converted("sevrak", "suite.epd");
    Peer peer({"give", pipeName_, "suite.epd"}, dir_.path());
    ASSERT_EQ("listening", peer.nextLine());
    const pid_t run = startProgram("sevrak", {pipePath(), "made.out"});
    EXPECT_EQ("given", peer.nextLine());
    // What it has converted is written before the read waits for more.
    EXPECT_TRUE(waitUntil([&] { return readFile(dir_ / "made.out") == whole && everyThreadSleeps(run); }))
        << "the run never waited with its records written";
    sendCtrlC(run);
    const Ended end = waitFor(run, "stopped");
    peer.goOn();
    EXPECT_EQ(0, peer.ended().status);
    const std::string said = console();
    EXPECT_EQ(kControlCExit, end.status) << said;
    EXPECT_EQ(std::string::npos, said.find("rror")) << said;
    expectSameBytes(whole, readFile(dir_ / "made.out"), "the output");
    EXPECT_NE(std::string::npos, said.find("\r\n20 positions\r\n")) << said;
}

}  // namespace
