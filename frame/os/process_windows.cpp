#include "frame/os/process.h"

#include <bit>
#include <cstdint>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After <windows.h>, whose declarations it needs.
#include <shellapi.h>

#include "frame/io/stop_signal.h"
#include "frame/os/windows_text.h"

namespace frame {

// The runtime's start-up expands no wildcard in the arguments, which the frame takes from the wide
// command line anyway: `sevrak *.epd out.pgn` names the file "*.epd", as typed, and never two inputs
// of which the second would be overwritten.
extern "C" {
int _dowildcard = 0;
}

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
// What the console's handler shares with a read of a pipe or console, all under its lock: the run's
// thread, whose read a Ctrl-C cancels (from StopOnSignals on), and whether that read is under way.
// It belongs to the stop, with the flag: the handler, on a thread the system makes for it, can
// reach nothing else.
struct StopAndRead {
    SRWLOCK lock = SRWLOCK_INIT;
    HANDLE reader = nullptr;  // a handle of the run's thread, null outside StopOnSignals
    DWORD readerId = 0;
    bool reading = false;
};
StopAndRead stopAndRead;

class Held {
public:
    Held() { AcquireSRWLockExclusive(&stopAndRead.lock); }
    ~Held() { ReleaseSRWLockExclusive(&stopAndRead.lock); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

BOOL WINAPI onConsoleStop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    int none = 0;
    // A second one ends the process at once, as the default handler would.
    if (!detail::stopSignal.compare_exchange_strong(none, static_cast<int>(event) + 1))
        ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    // Only a marked read is cancelled, never a write. A read marked before the flag was set may not
    // wait yet, and the cancel then finds nothing: it is cancelled again every millisecond until it
    // has ended. One that begins after this sees the flag under the lock and never waits.
    for (;;) {
        {
            const Held held;
            if (!stopAndRead.reading) return TRUE;
            CancelSynchronousIo(stopAndRead.reader);
        }
        Sleep(1);
    }
}
}  // namespace

StoppableRead::StoppableRead() {
    const Held held;
    stopped_ = stopSignal() != 0;
    marked_ = !stopped_ && stopAndRead.reader && stopAndRead.readerId == GetCurrentThreadId();
    if (marked_) stopAndRead.reading = true;
}

StoppableRead::~StoppableRead() {
    if (!marked_) return;
    const Held held;
    stopAndRead.reading = false;
}

StopOnSignals::StopOnSignals(FileSource&) {
    HANDLE self = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
        const Held held;
        stopAndRead.reader = self;
        stopAndRead.readerId = GetCurrentThreadId();
    }
    installed_[0] = SetConsoleCtrlHandler(onConsoleStop, TRUE) != 0;
}

StopOnSignals::~StopOnSignals() {
    if (installed_[0]) SetConsoleCtrlHandler(onConsoleStop, FALSE);
    // A handler that still runs uses the handle under the lock only, and finds it gone.
    HANDLE self = nullptr;
    {
        const Held held;
        self = stopAndRead.reader;
        stopAndRead.reader = nullptr;
        stopAndRead.readerId = 0;
    }
    if (self) CloseHandle(self);
}

void endByStopSignal(int) { ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT)); }

void prepareProcess() {
    // Windows has neither the signals nor the descriptor reuse that the POSIX side guards against.
    _setmode(kStandardOutput, _O_BINARY);
    _setmode(kStandardError, _O_BINARY);
    _setmode(kStandardInput, _O_BINARY);
}

}  // namespace frame
