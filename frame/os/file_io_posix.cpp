#include "frame/os/file_io.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/io/stop_signal.h"

namespace frame {

namespace {
// A descriptor that its owner left non-blocking (a pipe from some process managers) says "try
// again" instead of waiting: wait for it here, as a blocking one would.
bool waitedFor(int fd, short events) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd ready{fd, events, 0};
    while (::poll(&ready, 1, -1) < 0)
        if (errno != EINTR || (events == POLLIN && stopSignal() != 0)) return false;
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
        // Without a wake-up pipe a stop ends a waiting read by its EINTR (the handler does not
        // restart it); one that came just before is seen here.
        if (mayWait_ && stopSignal() != 0) return 0;
        if (wake_[0] >= 0) {
            // Wait for input or for the cancel, whichever comes first; a cancel stays.
            pollfd ready[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (ready[1].revents) return 0;
        }
        const ssize_t got = ::read(fd_, data, size);
        if (got >= 0) return got;
        if (errno != EINTR && !waitedFor(fd_, POLLIN)) return -1;
    }
}

bool FileSink::write(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd_, data, size);
        if (put < 0 && (errno == EINTR || waitedFor(fd_, POLLOUT))) continue;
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
    // After EINTR the descriptor is gone on Linux; the data went to the file all the same.
    return ::close(fd) == 0 || errno == EINTR;
}

}  // namespace frame
