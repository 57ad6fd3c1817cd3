#pragma once

#include <string>
#include <vector>

#include "frame/os/file_io.h"

namespace frame {

// Makes the process safe for a run before anything is opened: a closed standard descriptor is
// opened on the null device (so that no file lands on it), and a reader that quits or a file
// size limit shows as a failed write instead of a signal that ends the run. Standard output
// and standard error are put in binary mode where the platform has a text mode of its own.
void prepareProcess();

// The program's arguments as the frame uses them. On Windows they are taken from the wide command
// line and converted to UTF-8, so that every file name reaches the wide open calls intact and
// the console shows it as the Linux build does; elsewhere they are the bytes as given, nothing
// allocated.
class CommandLine {
public:
    CommandLine(int argc, const char* const* argv);
    int argc() const { return argc_; }
    const char* const* argv() const { return argv_; }

private:
    int argc_;
    const char* const* argv_;
#ifdef _WIN32
    std::vector<std::string> arguments_;
    std::vector<const char*> pointers_;
#endif
};

// For as long as it lives, the first SIGINT, SIGTERM or SIGHUP (on Windows Ctrl-C or Ctrl-Break)
// stops the run instead of ending the process: stopSignal() tells it, and a read of `input` that
// waits ends at once. A second one ends the process at once, by the default action. A signal
// that the process was started ignoring (a background job's SIGINT) stays ignored. On POSIX, where
// `input` may keep a read waiting (a pipe, a terminal), the signals are kept out of the calling
// thread, and of every thread made after it, except in the waits of the file source and sink
// (os/stop_signals_posix.h): made before the run's threads.
class StopOnSignals {
public:
    explicit StopOnSignals(FileSource& input);
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    bool installed_[3] = {};
};

#ifdef _WIN32
// A read of a pipe or console, for as long as it lives: the one thing that a Ctrl-C cancels. The
// console's handler runs on a thread of its own and cancels the run's thread's I/O only while such
// a read is marked, under a lock that the two share, so that a write that waits on a slow reader
// goes on and ends in whole records. Made under that lock: where the stop has come already nothing
// is marked and stopped() says so (the read must not begin, or it would wait for the next bytes);
// else the read is marked, and a Ctrl-C cancels it again and again until it has ended, since a
// cancel that comes before it waits finds nothing to cancel. Marked only on the thread that made
// StopOnSignals, the one whose handle the handler holds.
class StoppableRead {
public:
    StoppableRead();
    ~StoppableRead();
    StoppableRead(const StoppableRead&) = delete;
    StoppableRead& operator=(const StoppableRead&) = delete;
    bool stopped() const { return stopped_; }

private:
    bool stopped_ = false;
    bool marked_ = false;
};
#endif

// After a stopped run has closed its files: ends the process as the signal that stopped it would
// have (its default action raised; on Windows the exit code of a Ctrl-C, STATUS_CONTROL_C_EXIT).
[[noreturn]] void endByStopSignal(int signal);

// How many processors the process may run on (its affinity), at least 1.
unsigned availableProcessors();

}  // namespace frame
