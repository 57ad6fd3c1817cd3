#include "frame/os/file_identity.h"

#include <string>
#include <string_view>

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

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Whether `text` begins with `prefix`, whose letters are lower case, in either case.
bool beginsWithAnyCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const wchar_t c = text[i];
        if ((c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c) != prefix[i]) return false;
    }
    return true;
}

// A name in the namespace of the named pipes: \\.\pipe\NAME, \\?\pipe\NAME, a server's
// \\HOST\pipe\NAME, or any spelling of them that the full path comes to (//./pipe/NAME). Opening
// such a name, even only to ask what it is, connects to the pipe's server, which takes that for the
// run's one connection and sees it go again at once: it is known by its name alone, as no file on a
// disk.
bool namesAPipe(const std::wstring& name) {
    std::wstring full(GetFullPathNameW(name.c_str(), 0, nullptr, nullptr), L'\0');
    const DWORD n =
        full.empty() ? 0 : GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    std::wstring_view path = n > 0 && n < full.size() ? std::wstring_view(full.data(), n) : std::wstring_view(name);
    if (beginsWithAnyCase(path, L"\\\\?\\unc\\"))
        path.remove_prefix(8);  // \\?\UNC\HOST\... is \\HOST\...
    else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
        path.remove_prefix(2);
    else
        return false;
    // Past the host, or the "." or "?" of the local devices: the pipes' share or device.
    std::size_t host = 0;
    while (host < path.size() && !isSeparator(path[host])) ++host;
    if (host == 0 || host == path.size()) return false;
    path.remove_prefix(host + 1);
    return beginsWithAnyCase(path, L"pipe") && (path.size() == 4 || isSeparator(path[4]));
}

FileIdentity identify(const char* name, int standardFd) {
    if (isStandardStream(name)) return identifyDescriptor(standardFd);
    const std::wstring path = wide(name);
    if (namesAPipe(path)) return {};
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const FileIdentity id = identifyHandle(handle);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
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
    const std::wstring path = wide(name);
    // A pipe is no file on a disk, and asking after its name's attributes opens it (namesAPipe).
    if (namesAPipe(path)) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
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
