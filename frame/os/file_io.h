#pragma once

#include <cstddef>
#include <cstring>

#include "frame/io/byte_stream.h"

namespace frame {

// The platform's side of the text-mode layer. Files are opened in binary mode by their
// descriptors and the frame does the translation itself, so the bytes are the same everywhere.
// The name "-" stands for standard input as the input and standard output as the output.

inline constexpr const char* kStandardStream = "-";
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

inline bool isStandardStream(const char* name) { return std::strcmp(name, kStandardStream) == 0; }

#ifdef _WIN32
inline constexpr bool kCancelEndsAWaitingReadHere = false;
#else
inline constexpr bool kCancelEndsAWaitingReadHere = true;
#endif

class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // One system read: what a pipe or terminal holds comes at once, a file fills the request.
    std::ptrdiff_t read(char* data, std::size_t size) override;
    // From then on a read that waits for input (a pipe, a terminal; never a regular file) can be
    // ended from another thread by cancel() (the read-ahead's way out at the end of a run) and by
    // the stop of StopOnSignals: a wake-up pipe is made for it. Called once the run's files are
    // open, so that under a descriptor limit the pipe never takes the descriptor a file needs: where
    // no pipe fits, the run goes without one.
    void makeCancellable();
    void cancel() override;
    // A pipe or terminal with nothing to read now; a regular file never waits. (On Windows a
    // console always may: only a pipe can be asked, on the thread that reads it.)
    bool wouldWait() override;
    // Whether cancel() can end a read that waits on a pipe or terminal on this platform at all:
    // on POSIX through a wake-up pipe the waiting read polls beside the input; on Windows not
    // (a read of a pipe or console there waits until it has bytes, its writer goes, or a Ctrl-C).
    static constexpr bool kCancelEndsAWaitingRead = kCancelEndsAWaitingReadHere;
    // A pipe or terminal that cancel() cannot end a read of: without its wake-up pipe (none could
    // be made: the descriptor limit), or any pipe or console where !kCancelEndsAWaitingRead.
    bool waitsBeyondCancel() const override;

private:
    friend class StopOnSignals;
    int fd_;
    bool mayWait_ = false;    // not a regular file
    int wake_[2] = {-1, -1};  // a pipe whose reading end wakes a waiting read when cancelled
#ifdef _WIN32
    bool pipe_ = false;  // an anonymous or named pipe, whose bytes ready can be asked
#endif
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

}  // namespace frame
