#include "frame/os/file_io.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "frame/io/stop_signal.h"
#include "frame/os/process.h"
#include "frame/os/windows_text.h"

namespace frame {

// A read waits on a pipe or console here without a cancel() that could end it: such an input is
// read on the run's own thread (waitsBeyondCancel), where only a Ctrl-C cancels the read.
FileSource::FileSource(int fd) : fd_(fd) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    const DWORD type = handle != INVALID_HANDLE_VALUE ? GetFileType(handle) : FILE_TYPE_UNKNOWN;
    mayWait_ = handle != INVALID_HANDLE_VALUE && type != FILE_TYPE_DISK;
    pipe_ = type == FILE_TYPE_PIPE;
}
FileSource::~FileSource() = default;
void FileSource::makeCancellable() {}
void FileSource::cancel() {}
bool FileSource::waitsBeyondCancel() const { return mayWait_ && !kCancelEndsAWaitingRead; }

// An anonymous or named pipe tells the bytes it holds without waiting, asked on the thread that
// reads it, where no read is under way (a pipe is read on the run's own thread): a read waits only
// where it holds none and its writer is still there. A console, or anything else that cannot be
// asked, may keep a read waiting.
bool FileSource::wouldWait() {
    if (!mayWait_) return false;
    if (!pipe_) return true;
    DWORD ready = 0;
    if (PeekNamedPipe(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)), nullptr, 0, nullptr, &ready, nullptr))
        return ready == 0;
    return GetLastError() != ERROR_BROKEN_PIPE;  // its writer gone, the read ends the input at once
}

std::ptrdiff_t FileSource::read(char* data, std::size_t size) {
    const unsigned int want = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
    if (!mayWait_) {
        const int got = _read(fd_, data, want);
        return got < 0 ? -1 : got;
    }
    // A Ctrl-C before the read ends the input where it stands: no read begins, to wait for bytes
    // that may never come. One while it lasts cancels it, and that too is the end of the input,
    // not a read error.
    const StoppableRead read;
    if (read.stopped()) return 0;
    const int got = _read(fd_, data, want);
    if (got < 0) return stopSignal() != 0 ? 0 : -1;
    return got;
}

bool FileSink::write(const char* data, std::size_t size) {
    while (size > 0) {
        const unsigned int want = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
        const int put = _write(fd_, data, want);
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

int openForReading(const char* name) {
    if (isStandardStream(name)) return kStandardInput;
    const int fd = _wopen(wide(name).c_str(), _O_RDONLY | _O_BINARY);
    struct _stat64 info;
    if (fd >= 0 && _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFDIR)) {
        _close(fd);
        return -1;
    }
    return fd;
}

int openForWriting(const char* name) {
    if (isStandardStream(name)) return kStandardOutput;
    return _wopen(wide(name).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool closeFile(int fd) { return _close(fd) == 0; }

}  // namespace frame
