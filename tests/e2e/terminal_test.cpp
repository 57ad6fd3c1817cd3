// A run whose console is a terminal shows how far it has got on a line under its messages. The
// screen at the end holds what a console in a file holds, and a console in a file or a pipe gets
// not a byte of the progress. Each case runs a program three times at once, its console on a
// pseudo-terminal, in a file and in a pipe, all three fed the same lines through pipes, slowly, for
// as long as it takes the terminal to show the progress, then a message and the progress again.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>

#include "e2e/process.h"

namespace {

using namespace e2e;

const std::string P = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";

// What a terminal `columns` wide shows after `bytes`, every line kept (none scrolls away): a
// character goes where the cursor stands, over what was there; a carriage return takes the cursor
// to the start of its line, a line feed one line down; a character behind the last column goes to
// the start of the next line first, as a terminal wraps. Blanks at the end of a line show as nothing.
// The lines come one a line, so that a failure shows where the screens differ.
std::string screen(std::string_view bytes, std::size_t columns) {
    std::vector<std::string> rows(1);
    std::size_t row = 0, column = 0;
    const auto down = [&] {
        if (++row == rows.size()) rows.emplace_back();
    };
    for (const char c : bytes) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            down();
        } else {
            if (column == columns) column = 0, down();
            if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
            rows[row][column++] = c;
        }
    }
    std::string shown;
    for (std::string& r : rows) shown += r.erase(r.find_last_not_of(' ') + 1) + "\n";
    return shown;
}

// Everything that arrives on `fd` until its writers are gone (a pipe's end, or the EIO of a
// terminal whose other side is closed), gathered by a thread of its own, so that no program ever
// waits on a full pipe; the bound without a byte ends it too (a failure signal only).
class Collected {
public:
    explicit Collected(int fd)
        : thread_([this, fd] {
              char buffer[65536];
              for (;;) {
                  pollfd p{fd, POLLIN, 0};
                  if (::poll(&p, 1, boundMs()) <= 0) break;
                  const ssize_t got = ::read(fd, buffer, sizeof buffer);
                  if (got <= 0) break;
                  std::lock_guard<std::mutex> lock(mutex_);
                  bytes_.append(buffer, static_cast<std::size_t>(got));
              }
          }) {}
    ~Collected() {
        if (thread_.joinable()) thread_.join();
    }
    std::string now() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }
    std::string all() {
        thread_.join();
        return bytes_;
    }

private:
    std::mutex mutex_;
    std::string bytes_;
    std::thread thread_;
};

// The start of a progress line, which the closing count ("N positions", "N positions.") lacks.
bool showsProgress(const std::string& bytes, std::size_t from = 0) {
    return bytes.find(" positions, ", from) != std::string::npos;
}

// The entries that the last progress line of `bytes` counts; -1 when none was drawn.
long lastProgressCount(const std::string& bytes) {
    const std::size_t end = bytes.rfind(" positions, ");
    if (end == std::string::npos) return -1;
    std::size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(bytes[start - 1]))) --start;
    return start == end ? -1 : std::stol(bytes.substr(start, end - start));
}

// True when every carriage return of `bytes` begins a line end: nothing was drawn over in place.
bool onlyWholeLines(const std::string& bytes) {
    for (std::size_t i = bytes.find('\r'); i != std::string::npos; i = bytes.find('\r', i + 1))
        if (i + 1 == bytes.size() || bytes[i + 1] != '\n') return false;
    return true;
}

TEST(Terminal, ProgressWhileItRunsAndTheScreenAtTheEndIsTheFileConsole) {
    std::string records, epd;
    for (int i = 0; i < 10; ++i) {
        epd += P + " bm e5; id \"t." + std::to_string(i) + "\";\n";
        records += "[Site \"bM e5 t." + std::to_string(i) + "\"]\n[FEN \"" + P + " 0 1\"]\n";
    }
    const struct {
        const char* name;
        const char* program;
        std::vector<std::string> args;
        bool consoleOnError;  // "-" as the output: the console is standard error, the output a pipe
        unsigned short columns;
        std::string batch;    // fed every 20 ms
        std::string message;  // fed once the progress shows: a line the run reports
    } cases[] = {
        {"sevrak, console on standard output", "sevrak", {"-", "out.pgn"}, false, 100, epd, "bad\n"},
        // Every entry echoed, and a terminal narrower than the progress line and some messages.
        {"quorlin, console on standard error", "quorlin", {"-", "-", "V"}, true, 30, records, "[Site \"lost\"]\n"},
    };
    ::signal(SIGPIPE, SIG_IGN);  // a program that ends early must fail the test, not end it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal terminal(c.columns);
        ASSERT_LE(0, terminal.master) << "no pseudo-terminal to be had";
        ScratchDir consoles(std::string("terminal-consoles-") + c.program);
        const char* kinds[] = {"terminal", "file", "pipe"};
        struct Started {
            std::unique_ptr<ScratchDir> work;
            Pipe input, console, output;
            std::unique_ptr<Collected> shown, written;
            pid_t pid = -1;
        } runs[3];
        const fs::path consoleFile = consoles / "console.txt";
        for (int k = 0; k < 3; ++k) {
            Started& r = runs[k];
            r.work = std::make_unique<ScratchDir>(std::string("terminal-") + c.program + "-" + kinds[k]);
            const int fileFd = k == 1 ? ::open(consoleFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
            const int consoleFd = k == 0 ? terminal.slave : k == 1 ? fileFd : r.console.write;
            Surroundings s;
            s.input = r.input.read;
            (c.consoleOnError ? s.error : s.output) = consoleFd;
            if (c.consoleOnError) s.output = r.output.write;
            r.pid = start(programPath(c.program), c.args, r.work->path(), s);
            if (fileFd >= 0) ::close(fileFd);
            r.input.closeRead();
            r.console.closeWrite();
            r.output.closeWrite();
        }
        terminal.closeSlave();
        // The threads come after the last fork, which then copies no thread's state into a child.
        runs[0].shown = std::make_unique<Collected>(terminal.master);
        runs[2].shown = std::make_unique<Collected>(runs[2].console.read);
        for (Started& r : runs)
            if (c.consoleOnError) r.written = std::make_unique<Collected>(r.output.read);

        // False once a program has stopped taking its input.
        const auto feed = [&](const std::string& bytes) {
            for (Started& r : runs)
                if (!writeWithin(r.input.write, bytes)) return false;
            return true;
        };
        // Lines until the terminal shows the progress, then the message, then lines until the progress
        // is drawn again under the message; the bound for each is a failure signal only.
        const auto feedUntil = [&](const auto& shown) {
            for (int i = 0; i < boundMs() / 20 && !shown(runs[0].shown->now()); ++i) {
                if (!feed(c.batch)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return shown(runs[0].shown->now());
        };
        EXPECT_TRUE(feedUntil([](const std::string& bytes) { return showsProgress(bytes); }))
            << "no progress on the terminal while the run went on";
        const std::size_t before = runs[0].shown->now().size();
        EXPECT_TRUE(feed(c.message));
        EXPECT_TRUE(feedUntil([&](const std::string& bytes) {
            const std::size_t message = bytes.find("\r\n", before);
            return message != std::string::npos && showsProgress(bytes, message);
        })) << "no progress drawn again under a message";
        for (Started& r : runs) r.input.closeWrite();

        std::string shown[3], written[3];
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(kinds[k]);
            if (runs[k].shown) shown[k] = runs[k].shown->all();
            if (c.consoleOnError)
                written[k] = runs[k].written->all();
            else
                written[k] = readFile(runs[k].work->path() / "out.pgn");
            const Ended end = waitWithin(runs[k].pid);
            EXPECT_EQ(0, end.signal);
            EXPECT_EQ(0, end.status);
        }
        shown[1] = readFile(consoleFile);  // whole once the program has ended
        const char* message = c.program == std::string("sevrak") ? "skipping entry" : "no valid FEN";
        EXPECT_NE(std::string::npos, shown[1].find(message)) << "the message was reported";
        EXPECT_EQ(shown[1], shown[2]) << "a console in a file or a pipe gets the same bytes";
        EXPECT_TRUE(onlyWholeLines(shown[1])) << shown[1];
        EXPECT_TRUE(showsProgress(shown[0])) << "the progress went to the terminal";
        // Drawn after a second of lines every 20 ms, it counts the entries converted by then,
        // on converting threads too.
        EXPECT_LT(0, lastProgressCount(shown[0])) << "the progress line counts the entries";
        EXPECT_EQ(screen(shown[1], c.columns), screen(shown[0], c.columns))
            << "the screen at the end holds what the console file holds";
        EXPECT_FALSE(written[0].empty());
        EXPECT_EQ(written[1], written[0]);
        EXPECT_EQ(written[1], written[2]);
    }
}

// A terminal that is one of the files too, showing the records or taking typed lines, gets no
// progress line among them, however long the run: every line of it is whole.
TEST(Terminal, NoProgressWhereTheTerminalIsOneOfTheFiles) {
    std::string epd;
    for (int i = 0; i < 10; ++i) epd += P + " bm e5; id \"t." + std::to_string(i) + "\";\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool typed;  // standard input is the terminal, else a pipe
    } cases[] = {
        {"the records shown on the terminal, the console beside them", {"-", "-"}, false},
        {"the lines typed on the terminal", {"-", "out.pgn"}, true},
    };
    ::signal(SIGPIPE, SIG_IGN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal terminal(100);
        ASSERT_LE(0, terminal.master) << "no pseudo-terminal to be had";
        ScratchDir work("terminal-file");
        Pipe input;
        Surroundings s;
        s.input = c.typed ? terminal.slave : input.read;
        s.output = s.error = terminal.slave;
        const pid_t pid = start(programPath("sevrak"), c.args, work.path(), s);
        input.closeRead();
        terminal.closeSlave();
        Collected shown(terminal.master);
        const int to = c.typed ? terminal.master : input.write;
        // Past the first second, when a console terminal would show the progress.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < until) {
            ASSERT_TRUE(writeWithin(to, epd));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (c.typed) {
            ASSERT_TRUE(writeWithin(to, "\x1a"));  // a Ctrl-Z ends the input
        }
        input.closeWrite();
        const Ended end = waitWithin(pid);
        const std::string bytes = shown.all();
        EXPECT_EQ(0, end.signal);
        EXPECT_EQ(0, end.status);
        EXPECT_NE(std::string::npos, bytes.find(" positions\r\n")) << "the closing count is there";
        EXPECT_FALSE(showsProgress(bytes));
        EXPECT_TRUE(onlyWholeLines(bytes));
    }
}

// A suite's escape sequences, and a file name's, reach a terminal as text that shows them, never as
// orders to it; a console in a file gets the bytes of the input as they are, as it always has.
TEST(Terminal, AnInputsControlBytesAreShownNotObeyed) {
    const struct {
        const char* program;
        std::string input;   // under the name `t<ESC>[H.epd`
        std::string output;  // what the terminal gets of the input
    } cases[] = {
        {"sevrak",
         "\x1b]0;owned\x07\x1b[2J\xc2\x9b"
         "2J8/8/8/8/8/8/8/8\r w -\n",
         "\\x1b]0;owned\\x07\\x1b[2J\\xc2\\x9b2J8/8/8/8/8/8/8/8\\x0d w -\r\n"},
        {"quorlin",
         "[Site \"\x1b[2J\xc2\x9b"
         "A.1\"]\n[FEN \"8/8/8/8/8/8/8/K6k w - - 0 1\"]\n",
         "\\x1b[2J\\xc2\\x9bA.1"},
    };
    const std::string name = "t\x1b[H.epd";
    const std::string shownName = "t\\x1b[H.epd";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ScratchDir work("terminal-controls");
        writeFile(work / name, c.input);
        const std::vector<std::string> args{name, "out", "V"};
        Terminal terminal(100);
        ASSERT_LE(0, terminal.master) << "no pseudo-terminal to be had";
        Surroundings s;
        s.output = terminal.slave;
        const pid_t pid = start(programPath(c.program), args, work.path(), s);
        terminal.closeSlave();
        Collected shown(terminal.master);
        const Ended end = waitWithin(pid, 10000);
        const std::string bytes = shown.all();
        EXPECT_EQ(0, end.status) << "ended by signal " << end.signal;
        for (const char* control : {"\x1b", "\x07", "\xc2\x9b"})
            EXPECT_EQ(std::string::npos, bytes.find(control)) << bytes;
        EXPECT_NE(std::string::npos, bytes.find(" " + shownName + " -> ")) << bytes;
        EXPECT_NE(std::string::npos, bytes.find(c.output)) << bytes;

        const fs::path console = work / "console.txt";
        s.output = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const Ended inFile = waitWithin(start(programPath(c.program), args, work.path(), s), 10000);
        ::close(s.output);
        EXPECT_EQ(0, inFile.status);
        const std::string raw = readFile(console);
        EXPECT_NE(std::string::npos, raw.find(" " + name + " -> ")) << raw;
        EXPECT_NE(std::string::npos, raw.find("\x1b[2J\xc2\x9b")) << "a file console gets the bytes as they are";
    }
}

// The state of the process `pid` (R, S, T...) as /proc shows it, '?' once it is gone.
char processState(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(')');  // the state follows the name, which may hold blanks
    return name != std::string::npos && name + 2 < stat.size() ? stat[name + 2] : '?';
}

// Ctrl-Z, then fg, while a run whose console is a terminal waits for its piped input: going on
// ends the wait with EINTR (the handler that counts the stops, for the progress line's rate), which
// is no read error: the run converts the rest, status 0. SIGSTOP stands for Ctrl-Z's SIGTSTP, which
// the kernel drops where the test's process group has no shell to stop it for. Certain on one
// processor, where the one thread that waits takes the handler.
TEST(Terminal, CtrlZAndFgDuringAWaitForInputIsNoReadError) {
    std::string first, rest;
    for (int i = 0; i < 10; ++i) (i < 5 ? first : rest) += P + " bm e5; id \"z." + std::to_string(i) + "\";\n";
    ::signal(SIGPIPE, SIG_IGN);
    for (const int processors : {1, 0}) {
        SCOPED_TRACE(processors == 1 ? "one processor" : "every processor");
        ScratchDir work("terminal-stopped");
        writeFile(work / "first.epd", first);
        writeFile(work / "all.epd", first + rest);
        for (const char* name : {"first", "all"}) {
            Surroundings files;
            const std::vector<std::string> args{std::string(name) + ".epd", std::string(name) + ".pgn"};
            ASSERT_EQ(0, waitWithin(start(programPath("sevrak"), args, work.path(), files)).status);
        }
        const std::string expectedFirst = readFile(work / "first.pgn");
        Terminal terminal(100);
        ASSERT_LE(0, terminal.master) << "no pseudo-terminal to be had";
        Pipe input;
        Surroundings s;
        s.input = input.read;
        s.output = terminal.slave;
        s.processors = processors;
        const pid_t pid = start(programPath("sevrak"), {"-", "out.pgn"}, work.path(), s);
        input.closeRead();
        terminal.closeSlave();
        Collected shown(terminal.master);
        EXPECT_TRUE(writeWithin(input.write, first));
        // Its records written, the run waits for more, asleep.
        EXPECT_TRUE(waitUntil([&] { return readFile(work / "out.pgn") == expectedFirst && processState(pid) == 'S'; }))
            << "the records of the first lines were not written before the wait";
        ::kill(pid, SIGSTOP);
        EXPECT_TRUE(waitUntil([&] { return processState(pid) == 'T'; })) << "the run did not stop";
        ::kill(pid, SIGCONT);
        EXPECT_TRUE(writeWithin(input.write, rest));
        input.closeWrite();
        const Ended end = waitWithin(pid);
        const std::string bytes = shown.all();
        EXPECT_EQ(0, end.signal);
        EXPECT_EQ(0, end.status) << bytes;
        EXPECT_EQ(std::string::npos, bytes.find("Error reading")) << bytes;
        EXPECT_EQ(readFile(work / "all.pgn"), readFile(work / "out.pgn"));
    }
}

}  // namespace
