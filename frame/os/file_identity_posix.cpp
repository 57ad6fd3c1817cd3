#include "frame/os/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include "frame/os/file_io.h"

namespace frame {

namespace {
// What a name or a standard descriptor reads or writes; false when it does not exist (yet).
bool identify(const char* name, int standardFd, struct stat& info) {
    return isStandardStream(name) ? ::fstat(standardFd, &info) == 0 : ::stat(name, &info) == 0;
}

// True when `a` and `b` are one file that a run could spoil by writing to it: the same regular
// file, FIFO or block device. A terminal or /dev/null may well be both; a socket is a two-way
// stream by design.
bool sameFile(const struct stat& a, const struct stat& b) {
    if (!S_ISREG(a.st_mode) && !S_ISFIFO(a.st_mode) && !S_ISBLK(a.st_mode)) return false;
    // Block devices are compared by the device they are, their inodes may differ.
    if (S_ISBLK(a.st_mode)) return S_ISBLK(b.st_mode) && a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}  // namespace

bool namesSameFile(const char* input, const char* output) {
    struct stat in, out;
    return identify(input, kStandardInput, in) && identify(output, kStandardOutput, out) && sameFile(in, out);
}

namespace {
bool descriptorIs(int fd, const char* name, int standardFd) {
    struct stat console, named;
    return ::fstat(fd, &console) == 0 && identify(name, standardFd, named) && sameFile(console, named);
}
}  // namespace

bool descriptorIsInput(int fd, const char* input) { return descriptorIs(fd, input, kStandardInput); }

bool nameExists(const char* name) {
    struct stat info;
    return ::lstat(name, &info) == 0;
}

bool namesExistingFile(const char* name) {
    struct stat info;
    return ::stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

bool isRegularFile(int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}
bool descriptorIsOutput(int fd, const char* output) { return descriptorIs(fd, output, kStandardOutput); }

std::int64_t bytesLeftToRead(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at >= 0 && at <= info.st_size ? static_cast<std::int64_t>(info.st_size - at) : -1;
}

std::ptrdiff_t peekRegularFile(int fd, char* data, std::size_t size) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? -1 : ::pread(fd, data, size, at);
}

}  // namespace frame
