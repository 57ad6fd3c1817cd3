#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "watchdog.h"

namespace e2e {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The lines of text that a program wrote, each of which must end in CR LF.
inline std::vector<std::string> splitCrLf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    if (start != bytes.size()) lines.push_back("(no CR LF at the end) " + bytes.substr(start));
    return lines;
}

inline std::string shellQuote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// SEVRAK_RUN_WRAPPER puts a command such as valgrind, wine or an emulator in front of every run
// of a program; null when the programs run by themselves.
inline const char* runWrapper() {
    const char* wrapper = std::getenv("SEVRAK_RUN_WRAPPER");
    return wrapper && *wrapper ? wrapper : nullptr;
}

// How long a test waits for a program, or for a byte from it, before it calls it hung: the
// bound of every wait of the tests, four times as long through a wrapper such as Wine, which
// starts slowly (an emulator has its own scale in the bound).
inline int boundMs() {
    int scale = runWrapper() ? 4 : 1;
#ifdef SEVRAK_TEST_EMULATOR
    scale = 1;
#endif
    return static_cast<int>(watchdog::bound().count()) * scale;
}

// The wrapper's words, split at blanks as the shell splits the command of runProgram (no quoting),
// the first one looked up in PATH as the shell would: execv takes a path, not a name.
inline std::vector<std::string> runWrapperWords() {
    std::vector<std::string> words;
    if (const char* wrapper = runWrapper()) {
        std::istringstream in(wrapper);
        for (std::string word; in >> word;) words.push_back(word);
    }
    if (!words.empty() && words[0].find('/') == std::string::npos) {
        std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
        for (std::string dir; std::getline(path, dir, ':');) {
            const fs::path candidate = fs::path(dir.empty() ? "." : dir) / words[0];
            if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) {
                words[0] = candidate.string();
                break;
            }
        }
    }
    return words;
}

struct Outcome {
    std::string console;
    int status = -1;
};

// Whether `text` begins with the banner of the program `name`: every run of the programs begins
// its console with it, a blank line, then the line that names the program.
inline bool beginsWithBanner(std::string_view text, std::string_view name) {
    if (!text.starts_with("\r\n")) return false;
    const std::size_t lineEnd = text.find("\r\n", 2);
    const std::size_t named = text.find(name, 2);
    return named != std::string_view::npos && named < lineEnd;
}

// Whether a run through the wrapper ended before the program `name` ran at all: the usage status,
// 1, with the banner on neither standard output nor standard error, although the program prints
// it before it takes any path that ends with 1. Wine ends with 1 by itself when it cannot set up
// the process, such as when the address of the shared user data is taken.
inline bool endedBeforeTheProgram(int status, std::string_view console, std::string_view error, std::string_view name) {
    return status == 1 && !beginsWithBanner(console, name) && !beginsWithBanner(error, name);
}

// Runs `program` with `args` in `cwd`, standard input from `stdinPath`; the console bytes are
// captured outside `cwd` so that the folder holds only what the program wrote.
inline Outcome runProgram(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                          const std::string& stdinPath = "/dev/null") {
    const fs::path capture = cwd.parent_path() / (cwd.filename().string() + ".console");
    const fs::path errors = cwd.parent_path() / (cwd.filename().string() + ".stderr");
    const char* wrapper = runWrapper();
    // Killed once it has run for the bound: a run that hangs fails the test, and says so.
    const int bound = boundMs() / 1000 + 1;
    std::string command = "cd " + shellQuote(cwd.string()) + " && timeout -s KILL " + std::to_string(bound) + " " +
                          (wrapper ? std::string(wrapper) + " " : "") + shellQuote(program.string());
    for (const auto& arg : args) command += " " + shellQuote(arg);
    command += " <" + shellQuote(stdinPath) + " >" + shellQuote(capture.string());
    // Through a wrapper, standard error is kept too, to tell the wrapper's own failure from the
    // program's usage path; it is passed on to the test's standard error as it would have gone.
    if (wrapper) command += " 2>" + shellQuote(errors.string());
    const int raw = std::system(command.c_str());
    Outcome outcome{readFile(capture), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
    if (outcome.status == 128 + SIGKILL)
        ADD_FAILURE() << program.filename().string() << " was still running after " << bound << " s: killed";
    if (wrapper) {
        const std::string error = readFile(errors);
        std::cerr << error;
        if (endedBeforeTheProgram(outcome.status, outcome.console, error, program.stem().string()))
            ADD_FAILURE() << "a fault of the wrapper, not of " << program.filename().string() << ": '" << wrapper
                          << "' ended with status 1 before the program printed its banner (not its usage path)"
                          << (error.empty() ? std::string() : ", saying: " + error);
        // The C library's dynamic loader stops a process by itself when its own records disagree:
        // Wine's once did so as it ended a run whose console was whole (one start in 20,000).
        if (error.find("Inconsistency detected by ld.so") != std::string::npos)
            ADD_FAILURE() << "a fault of the wrapper, not of " << program.filename().string() << ": the dynamic "
                          << "loader of '" << wrapper << "' stopped it with status " << outcome.status << ": " << error;
        fs::remove(errors);
    }
    fs::remove(capture);
    return outcome;
}

// The program to run by its name. SEVRAK_PROGRAM_DIR and SEVRAK_PROGRAM_SUFFIX run other builds
// of the programs through the same cases, such as the Windows .exe files under Wine (with
// SEVRAK_RUN_WRAPPER=wine).
inline fs::path programPath(const std::string& name) {
    if (const char* dir = std::getenv("SEVRAK_PROGRAM_DIR")) {
        const char* suffix = std::getenv("SEVRAK_PROGRAM_SUFFIX");
        return fs::path(dir) / (name + (suffix ? suffix : ""));
    }
    return name == "quorlin" ? QUORLIN_BIN : SEVRAK_BIN;
}

// A fresh, empty folder under the system's temporary folder, removed again on destruction.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name) {
        path_ = fs::temp_directory_path() / ("sevrak-e2e-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A program started directly, with its surroundings set up by the test: standard streams on
// given descriptors (or closed), a file-size limit, one processor only, and the signals a shell
// would leave at their defaults, so that what the program does about them is its own doing.
struct Surroundings {
    int input = -1;   // descriptor for standard input; -1 opens /dev/null
    int output = -1;  // -1: /dev/null
    int error = -1;   // -1: /dev/null
    bool closeInput = false, closeOutput = false, closeError = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    rlim_t addressSpaceLimit = RLIM_INFINITY;
    rlim_t stackLimit = 0;  // 0: the test's own; a thread's stack is as large as the limit
    // Pins the program to the first processor the test may use, as `taskset -c 0` does: a run on
    // one processor reads and writes without threads.
    bool oneProcessor = false;
    // As many processors as that, the first the test may use (0: all of them): two read and
    // write on threads of their own, six or more convert on threads too.
    int processors = 0;
    // The most descriptors the program may have open (RLIMIT_NOFILE); 0 leaves the limit alone.
    rlim_t descriptorLimit = 0;
    // A signal the program starts with ignored, as `nohup` leaves SIGHUP and a script's background
    // job SIGINT; 0: none.
    int ignoredSignal = 0;
};

struct Ended {
    int status = -1;  // the exit status, or -1 when a signal ended the process
    int signal = 0;
};

inline pid_t start(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                   const Surroundings& s) {
    // Everything execv needs is built before the fork: the wrapper's words, then the program.
    std::vector<std::string> words = runWrapperWords();
    words.push_back(program.string());
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The child: only async-signal-safe calls from here on.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    const int targets[3] = {s.input >= 0 ? s.input : null, s.output >= 0 ? s.output : null,
                            s.error >= 0 ? s.error : null};
    for (int fd = 0; fd < 3; ++fd) ::dup2(targets[fd], fd);
    const bool closed[3] = {s.closeInput, s.closeOutput, s.closeError};
    for (int fd = 0; fd < 3; ++fd)
        if (closed[fd]) ::close(fd);
    for (int fd = 3; fd < 256; ++fd) ::close(fd);
    for (int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    if (s.ignoredSignal != 0) ::signal(s.ignoredSignal, SIG_IGN);
    const rlimit limit{s.fileSizeLimit, s.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const rlimit space{s.addressSpaceLimit, s.addressSpaceLimit};
    ::setrlimit(RLIMIT_AS, &space);
    const rlimit stack{s.stackLimit, s.stackLimit};
    if (s.stackLimit > 0) ::setrlimit(RLIMIT_STACK, &stack);
    if (const int processors = s.oneProcessor ? 1 : s.processors; processors > 0) {
        cpu_set_t set, chosen;
        if (::sched_getaffinity(0, sizeof set, &set) != 0) ::_exit(125);
        CPU_ZERO(&chosen);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu)
            if (CPU_ISSET(cpu, &set)) CPU_SET(cpu, &chosen), ++taken;
        if (::sched_setaffinity(0, sizeof chosen, &chosen) != 0) ::_exit(125);
    }
    if (s.descriptorLimit > 0) {
        const rlimit descriptors{s.descriptorLimit, s.descriptorLimit};
        ::setrlimit(RLIMIT_NOFILE, &descriptors);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

inline Ended endedAs(int raw) {
    return WIFEXITED(raw) ? Ended{WEXITSTATUS(raw), 0} : Ended{-1, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
}

// Waits for the program to end; one still running after `timeoutMs` fails the test, saying that
// it was still `doing`, and is killed (a failure signal only, never a measure): the result then
// shows SIGKILL.
inline Ended waitWithin(pid_t pid, int timeoutMs = boundMs(), const std::string& doing = "running") {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        int raw = 0;
        const pid_t done = ::waitpid(pid, &raw, WNOHANG);
        if (done == pid) return endedAs(raw);
        if (done < 0 && errno != EINTR) return Ended{};
        ::usleep(5000);
    }
    ADD_FAILURE() << "the program was still " << doing << " after " << timeoutMs / 1000 << " s: killed";
    ::kill(pid, SIGKILL);
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return endedAs(raw);
}

inline Ended waitFor(pid_t pid, const std::string& doing = "running") { return waitWithin(pid, boundMs(), doing); }

// Looks at `done` every 5 ms until it holds, for `timeoutMs` at most (a failure signal only):
// whether it came to hold.
template <typename Done>
bool waitUntil(Done done, int timeoutMs = boundMs()) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (done()) return true;
        ::usleep(5000);
    }
    return done();
}

// Everything that arrives on `fd` until its writers close it; when `timeoutMs` passes without a
// byte, the test fails, saying what was waited for, and gets what came (a failure signal only).
inline std::string drain(int fd, int timeoutMs = boundMs(), const std::string& what = "a program's output") {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            ADD_FAILURE() << "no byte and no end of " << what << " for " << timeoutMs / 1000 << " s, after "
                          << bytes.size() << " bytes";
            break;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Writes all of `bytes` into `fd`, the input of a program (a pipe or a terminal), a piece at a
// time once it has room, so that a program that takes nothing more never keeps the test: when no
// room comes for `timeoutMs`, the test fails, saying so. False then, or once the program has gone.
inline bool writeWithin(int fd, std::string_view bytes, int timeoutMs = boundMs()) {
    while (!bytes.empty()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            ADD_FAILURE() << "the program took none of its input for " << timeoutMs / 1000 << " s";
            return false;
        }
        const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 512));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A pipe whose ends close with it.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) read = fds[0], write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// A pseudo-terminal of `columns` columns, in raw mode, so that what a program writes to it arrives
// at the other end byte for byte (no LF made into CR LF). The program gets `slave` as a standard
// stream, and the test reads what the terminal would show from `master`.
struct Terminal {
    int master = -1, slave = -1;
    explicit Terminal(unsigned short columns) {
        termios raw{};
        ::cfmakeraw(&raw);
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 24;
        if (::openpty(&master, &slave, nullptr, &raw, &size) != 0) master = slave = -1;
        for (int end : {master, slave})
            if (end >= 0) ::fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    ~Terminal() {
        closeSlave();
        if (master >= 0) ::close(master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    // Once the program has it: its end then reads the end of the output when the program ends.
    void closeSlave() {
        if (slave >= 0) ::close(slave);
        slave = -1;
    }
};

}  // namespace e2e
