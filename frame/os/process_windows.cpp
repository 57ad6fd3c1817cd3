#include "frame/os/process.h"

#include <atomic>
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

}  // namespace frame
