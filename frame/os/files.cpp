#include "frame/os/files.h"

#include "frame/io/stop_signal.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After <windows.h>, whose declarations it needs.
#include <shellapi.h>

#include <string>
#else
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace frame {

namespace {
bool isStandardStream(const char* name) { return std::strcmp(name, kStandardStream) == 0; }
}  // namespace

#ifdef _WIN32

// The runtime's start-up expands no wildcard in the arguments, which the frame takes from the wide
// command line anyway: `sevrak *.epd out.pgn` names the file "*.epd", as typed, and never two inputs
// of which the second would be overwritten.
extern "C" {
int _dowildcard = 0;
}

namespace {
// Names arrive as UTF-8 (the frame takes the command line as UTF-16 and converts it), so that
// every name opens, also one outside the system's code page.
std::wstring wide(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text.data(), n);
    text.pop_back();
    return text;
}
}  // namespace

// A read waits on a pipe or console here without a cancel() that could end it: such an input is
// read on the run's own thread (waitsBeyondCancel), where only a Ctrl-C cancels the read.
// Whether a pipe or console has bytes ready cannot be asked beside a read that waits on it (the
// question would wait behind the read): anything but a file on a disk may keep a read waiting.
FileSource::FileSource(int fd, bool) : fd_(fd) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    mayWait_ = handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_DISK;
}
FileSource::~FileSource() = default;
void FileSource::cancel() {}
bool FileSource::wouldWait() { return mayWait_; }
bool FileSource::waitsBeyondCancel() const { return mayWait_; }

std::ptrdiff_t FileSource::read(char* data, std::size_t size) {
    const unsigned int want = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
    const int got = _read(fd_, data, want);
    return got < 0 ? -1 : got;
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

bool descriptorIsOutput(int fd, const char* output) {
    return sameFile(identifyDescriptor(fd), identify(output, kStandardOutput));
}

namespace {
HANDLE consoleHandle(int fd) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : INVALID_HANDLE_VALUE;
}
}  // namespace

// Only a console answers GetConsoleMode: a file, a pipe or NUL does not.
bool isTerminal(int fd) { return consoleHandle(fd) != INVALID_HANDLE_VALUE; }

int terminalColumns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    const HANDLE handle = consoleHandle(fd);
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

std::int64_t bytesLeftToRead(int fd) {
    struct _stat64 info;
    if (_fstat64(fd, &info) != 0 || !(info.st_mode & _S_IFREG)) return -1;
    const std::int64_t at = _lseeki64(fd, 0, SEEK_CUR);
    return at >= 0 && at <= info.st_size ? info.st_size - at : -1;
}

namespace {
std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), n, nullptr, nullptr);
    bytes.pop_back();
    return bytes;
}
}  // namespace

CommandLine::CommandLine(int argc, const char* const* argv) : argc_(0), argv_(nullptr) {
    int count = 0;
    if (wchar_t** wideArgs = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) arguments_.push_back(utf8(wideArgs[i]));
        LocalFree(wideArgs);
    } else {
        for (int i = 0; i < argc; ++i) arguments_.emplace_back(argv[i]);
    }
    for (const std::string& argument : arguments_) pointers_.push_back(argument.c_str());
    pointers_.push_back(nullptr);
    argc_ = static_cast<int>(arguments_.size());
    argv_ = pointers_.data();
}

unsigned availableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
    const unsigned n = static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    return n > 0 ? n : 1;
}

namespace {
// The thread whose read of a pipe or console the stop ends: the console's handler runs on a
// thread of its own, which may cancel another's waiting read. It belongs to the stop, with
// the flag.
std::atomic<HANDLE> waitingReader{nullptr};

BOOL WINAPI onConsoleStop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    int none = 0;
    // A second one ends the process at once, as the default handler would.
    if (!detail::stopSignal.compare_exchange_strong(none, static_cast<int>(event) + 1))
        ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    if (const HANDLE reader = waitingReader.load()) CancelSynchronousIo(reader);
    return TRUE;
}
}  // namespace

StopOnSignals::StopOnSignals(FileSource&) {
    HANDLE self = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                        DUPLICATE_SAME_ACCESS))
        waitingReader.store(self);
    installed_[0] = SetConsoleCtrlHandler(onConsoleStop, TRUE) != 0;
}

StopOnSignals::~StopOnSignals() {
    if (installed_[0]) SetConsoleCtrlHandler(onConsoleStop, FALSE);
    if (const HANDLE self = waitingReader.exchange(nullptr)) CloseHandle(self);
}

void endByStopSignal(int) { ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT)); }

void prepareProcess() {
    // Windows has neither the signals nor the descriptor reuse that the POSIX side guards against.
    _setmode(kStandardOutput, _O_BINARY);
    _setmode(kStandardError, _O_BINARY);
    _setmode(kStandardInput, _O_BINARY);
}

#else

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

FileSource::FileSource(int fd, bool cancellable) : fd_(fd) {
    // A regular file never keeps a read waiting; anything else may, for as long as its writer likes.
    struct stat info;
    mayWait_ = ::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode);
    if (cancellable && mayWait_) {
        if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        for (int end : wake_)
            if (end >= 0) ::fcntl(end, F_SETFD, FD_CLOEXEC);
        // A signal handler writes to it too, and may never wait there.
        if (wake_[1] >= 0) ::fcntl(wake_[1], F_SETFL, O_NONBLOCK);
    }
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

bool isRegularFile(int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}
bool descriptorIsOutput(int fd, const char* output) { return descriptorIs(fd, output, kStandardOutput); }

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

int terminalColumns(int fd) {
    winsize size{};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::int64_t bytesLeftToRead(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at >= 0 && at <= info.st_size ? static_cast<std::int64_t>(info.st_size - at) : -1;
}

CommandLine::CommandLine(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

unsigned availableProcessors() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set) > 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
#endif
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

namespace {
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The input's wake-up pipe, for the handler to end a waiting read with: it belongs to the stop,
// with the flag.
std::atomic<int> stopWake{-1};

void setDefaultAction(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// Only async-signal-safe calls: an atomic exchange, write, sigaction, raise.
extern "C" void onStopSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    if (!detail::stopSignal.compare_exchange_strong(none, signal)) {
        // A second signal ends the run at once, by that signal.
        setDefaultAction(signal);
        ::raise(signal);
    } else if (const int wake = stopWake.load(); wake >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(wake, &byte, 1);
    }
    errno = savedErrno;
}
}  // namespace

StopOnSignals::StopOnSignals(FileSource& input) {
    stopWake.store(input.wake_[1]);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read that waits without a wake-up pipe ends with EINTR
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        struct sigaction previous {};
        if (::sigaction(kStopSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        installed_[i] = ::sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
}

StopOnSignals::~StopOnSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        if (installed_[i]) setDefaultAction(kStopSignals[i]);
    stopWake.store(-1);
}

void endByStopSignal(int signal) {
    setDefaultAction(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // a signal whose default action does not end the process: none of the three
}

void prepareProcess() {
    // Descriptors are handed out lowest first, so each open lands on the one just found closed.
    for (int fd : {kStandardInput, kStandardOutput, kStandardError}) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            if (::open("/dev/null", fd == kStandardInput ? O_RDONLY : O_WRONLY) != fd) break;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

#endif

}  // namespace frame
