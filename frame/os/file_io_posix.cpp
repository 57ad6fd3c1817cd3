#include "frame/os/file_io.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/io/stop_signal.h"
#include "frame/os/stop_signals_posix.h"

namespace frame {

namespace {
bool saysTryAgain() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// Waits for `fds` with the stop signals let in for the wait alone. The page's build has neither
// the signals nor ppoll.
int waitLettingStopsIn(pollfd* fds, nfds_t count) {
#ifdef __EMSCRIPTEN__
    return ::poll(fds, count, -1);
#else
    const sigset_t mask = maskToWaitWith();
    return ::ppoll(fds, count, nullptr, &mask);
#endif
}

// A descriptor left non-blocking says "try again" where a blocking one would wait: wait here, in
// a write (the stop signals let in).
bool waitedForRoom(int fd) {
    if (!saysTryAgain()) return false;
    pollfd ready{fd, POLLOUT, 0};
    while (::poll(&ready, 1, -1) < 0)
        if (errno != EINTR) return false;
    return true;
}
}  // namespace

FileSource::FileSource(int fd) : fd_(fd) {
    // A regular file never keeps a read waiting; anything else may, for as long as its writer likes.
    struct stat info;
    mayWait_ = ::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode);
}

void FileSource::makeCancellable() {
    if (!mayWait_ || wake_[0] >= 0) return;
    if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    for (int end : wake_)
        if (end >= 0) ::fcntl(end, F_SETFD, FD_CLOEXEC);
    // A signal handler writes to it too, and may never wait there.
    if (wake_[1] >= 0) ::fcntl(wake_[1], F_SETFL, O_NONBLOCK);
}

bool FileSource::waitsBeyondCancel() const { return mayWait_ && wake_[0] < 0; }

FileSource::~FileSource() {
    for (int end : wake_)
        if (end >= 0) ::close(end);
}

void FileSource::cancel() {
    if (wake_[1] >= 0) {
        const char byte = 0;
        while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

bool FileSource::wouldWait() {
    if (!mayWait_) return false;
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 0;
}

std::ptrdiff_t FileSource::read(char* data, std::size_t size) {
    for (;;) {
        // The stop signals are kept out here (os/stop_signals_posix.h): one that has come is run
        // now, and none can come between this look at the stop and the wait.
        takePendingStop();
        if (mayWait_ && stopSignal() != 0) return 0;
        if (mayWait_) {
            // Wait for input or for the cancel, whichever comes first, the stop signals let in for
            // the wait alone: one that comes ends it with EINTR, wake-up pipe or not. A cancel stays.
            pollfd ready[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (waitLettingStopsIn(ready, wake_[0] >= 0 ? 2 : 1) < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (ready[1].revents) return 0;
        }
        // What the wait found is there to read: this read does not wait, the signals still out.
        const ssize_t got = ::read(fd_, data, size);
        if (got >= 0) return got;
        // A descriptor that its owner left non-blocking (a pipe from some process managers) says
        // "try again" where another reader took the bytes first: back to the whole wait.
        if (errno != EINTR && !(mayWait_ && saysTryAgain())) return -1;
    }
}

bool FileSink::write(const char* data, std::size_t size) {
    // A write may wait for its reader as long as that likes: the stop signals come in while it
    // lasts, so that a second one ends a stopped run that waits here. Nothing looks at the stop
    // in a write, which goes on after one: a signal just before the wait loses nothing.
    const StopSignalsLetIn letIn;
    while (size > 0) {
        const ssize_t put = ::write(fd_, data, size);
        if (put < 0 && (errno == EINTR || waitedForRoom(fd_))) continue;
        if (put <= 0) return false;  // EPIPE, EFBIG, ENOSPC, EIO: the file is not what it should be
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

int openForReading(const char* name) {
    if (isStandardStream(name)) return kStandardInput;
    int fd;
    do fd = ::open(name, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    struct stat info;
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openForWriting(const char* name) {
    if (isStandardStream(name)) return kStandardOutput;
    int fd;
    do fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool closeFile(int fd) {
    // A close may wait for a device to take the last bytes: a stop signal may come in there too.
    const StopSignalsLetIn letIn;
    // After EINTR the descriptor is gone on Linux; the data went to the file all the same.
    return ::close(fd) == 0 || errno == EINTR;
}

}  // namespace frame
