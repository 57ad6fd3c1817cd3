#include "frame/os/file_identity.h"

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "frame/os/file_io.h"
#include "frame/os/windows_text.h"

namespace frame {

namespace {
// The volume and file index of what a name or a standard descriptor opens, for a file on a disk.
struct FileIdentity {
    bool disk = false;
    DWORD volume = 0, high = 0, low = 0;
};

FileIdentity identifyHandle(HANDLE handle) {
    FileIdentity id;
    BY_HANDLE_FILE_INFORMATION info;
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(handle, &info)) {
        id = {true, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    }
    return id;
}

FileIdentity identifyDescriptor(int fd) { return identifyHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd))); }

FileIdentity identify(const char* name, int standardFd) {
    if (isStandardStream(name)) return identifyDescriptor(standardFd);
    FileIdentity id;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool opened = false;
    {
        handle = CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        opened = handle != INVALID_HANDLE_VALUE;
    }
    id = identifyHandle(handle);
    if (opened) CloseHandle(handle);
    return id;
}

// Only a file on a disk can be emptied or overwritten under the run's feet on this platform.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.disk && b.disk && a.volume == b.volume && a.high == b.high && a.low == b.low;
}
}  // namespace

bool namesSameFile(const char* input, const char* output) {
    const FileIdentity in = identify(input, kStandardInput);
    return in.disk && sameFile(in, identify(output, kStandardOutput));
}

bool descriptorIsInput(int fd, const char* input) {
    return sameFile(identifyDescriptor(fd), identify(input, kStandardInput));
}

bool isRegularFile(int fd) { return identifyDescriptor(fd).disk; }

bool nameExists(const char* name) { return GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool namesExistingFile(const char* name) {
    const DWORD attributes = GetFileAttributesW(wide(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool descriptorIsOutput(int fd, const char* output) {
    return sameFile(identifyDescriptor(fd), identify(output, kStandardOutput));
}

std::int64_t bytesLeftToRead(int fd) {
    struct _stat64 info;
    if (_fstat64(fd, &info) != 0 || !(info.st_mode & _S_IFREG)) return -1;
    const std::int64_t at = _lseeki64(fd, 0, SEEK_CUR);
    return at >= 0 && at <= info.st_size ? info.st_size - at : -1;
}

// A read here moves the place read from, and a seek back that failed would lose the bytes read:
// the run is laid out without them.
std::ptrdiff_t peekRegularFile(int, char*, std::size_t) { return -1; }

}  // namespace frame
