#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/io/byte_stream.h"

namespace frame {

// The platform's side of the text-mode layer. Files are opened in binary mode by their
// descriptors and the frame does the translation itself, so the bytes are the same everywhere.
// The name "-" stands for standard input as the input and standard output as the output.

inline constexpr const char* kStandardStream = "-";

class FileSource final : public ByteSource {
public:
    // With `cancellable`, a read that waits for input (a pipe, a terminal; never a regular file)
    // can be ended from another thread by cancel() (the read-ahead's way out at the end of a run)
    // and by the stop of StopOnSignals.
    explicit FileSource(int fd, bool cancellable = false);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // One system read: what a pipe or terminal holds comes at once, a file fills the request.
    std::ptrdiff_t read(char* data, std::size_t size) override;
    void cancel() override;
    // A pipe or terminal with nothing to read now; a regular file never waits. (On Windows, where
    // that cannot be asked beside a waiting read: any pipe or console.)
    bool wouldWait() override;
    // A pipe or terminal without its wake-up pipe (none could be made: the descriptor limit), and
    // on Windows any pipe or console.
    bool waitsBeyondCancel() const override;

private:
    friend class StopOnSignals;
    int fd_;
    bool mayWait_ = false;    // not a regular file
    int wake_[2] = {-1, -1};  // a pipe whose reading end wakes a waiting read when cancelled
};

class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd = -1) : fd_(fd) {}
    // The descriptor to write to, once the file is open.
    void attach(int fd) { fd_ = fd; }
    // Every byte, through as many system writes as it takes; false on the first that fails.
    bool write(const char* data, std::size_t size) override;

private:
    int fd_;
};

// A descriptor, or -1 when the file cannot be opened. A folder cannot be opened as input.
int openForReading(const char* name);
int openForWriting(const char* name);
// Closes a descriptor that openForReading or openForWriting gave; false when that failed.
bool closeFile(int fd);

// True when `output` names what `input` reads (the same regular file, FIFO or block device,
// under any name or link, or through "-"): opening it for writing would empty or overwrite the
// input, or wait for ever on a FIFO. Decided from the names alone, before either is opened.
// Character devices such as /dev/null are fine on both sides.
bool namesSameFile(const char* input, const char* output);

// True when the descriptor `fd` (the console) is what `input` reads, or what `output` writes, by
// the file identity of namesSameFile: text printed there would go into one of the run's files.
bool descriptorIsInput(int fd, const char* input);
bool descriptorIsOutput(int fd, const char* output);

// True when `name` names a file or folder that exists; nothing is opened or created.
bool nameExists(const char* name);

// True when `fd` writes to a regular file (on a disk), not to a terminal, pipe or device.
bool isRegularFile(int fd);

// True when `fd` is a terminal (on Windows a console) that somebody watches as the run goes.
bool isTerminal(int fd);
// True where a terminal moves its cursor by the ANSI escapes; a Windows console may not.
#ifdef _WIN32
inline constexpr bool kTerminalEscapes = false;
#else
inline constexpr bool kTerminalEscapes = true;
#endif
// The width of the terminal `fd` in columns, 0 when it is none or does not say.
int terminalColumns(int fd);
// What is left to read from `fd` when it reads a regular file (its size less where it stands),
// else -1: the size a run's share done is counted against.
std::int64_t bytesLeftToRead(int fd);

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
// that the process was started ignoring (a background job's SIGINT) stays ignored.
class StopOnSignals {
public:
    explicit StopOnSignals(FileSource& input);
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    bool installed_[3] = {};
};

// After a stopped run has closed its files: ends the process as the signal that stopped it would
// have (its default action raised; on Windows the exit code of a Ctrl-C, STATUS_CONTROL_C_EXIT).
[[noreturn]] void endByStopSignal(int signal);

// How many processors the process may run on (its affinity), at least 1.
unsigned availableProcessors();

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

}  // namespace frame
