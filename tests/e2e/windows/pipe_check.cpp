// The file source of the Windows build on pipes, checked where only a Windows process can make
// them (run under Wine by the end-to-end tests): `pipe_check BOUND_MS` makes an anonymous and a
// named pipe. Each check says how it went; the exit status is the number that failed, 100 where a
// read still waited after BOUND_MS (nothing ends it then but the exit).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "frame/io/stop_signal.h"
#include "frame/os/file_io.h"
#include "frame/os/process.h"

namespace {

int failures = 0;

void expect(bool holds, const std::string& what) {
    std::printf("%s: %s\n", holds ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    if (!holds) ++failures;
}

DWORD WINAPI endAfter(void* bound) {
    Sleep(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(bound)));
    std::printf("FAILED: a read still waited after the bound\n");
    std::fflush(stdout);
    ExitProcess(100);
}

// The two ends of a pipe: `reader` as a descriptor for a FileSource, `writer` a handle.
struct PipeEnds {
    int reader = -1;
    HANDLE writer = INVALID_HANDLE_VALUE;
};

PipeEnds anonymousPipe() {
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0)) return {};
    return {_open_osfhandle(reinterpret_cast<std::intptr_t>(read), _O_RDONLY | _O_BINARY), write};
}

// The client end reads, as a program given the pipe's name as its input does.
PipeEnds namedPipe() {
    const std::wstring name = L"\\\\.\\pipe\\sevrak-pipe-check-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return {};
    const HANDLE client = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) return {};
    if (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return {};
    return {_open_osfhandle(reinterpret_cast<std::intptr_t>(client), _O_RDONLY | _O_BINARY), server};
}

// Whether a read would wait, as the pipe fills, empties and loses its writer: only an empty pipe
// whose writer is there keeps a read waiting.
void checkWouldWait(const char* kind, PipeEnds ends) {
    const std::string pipe = kind;
    if (ends.reader < 0) return expect(false, pipe + ": made");
    frame::FileSource source(ends.reader);
    char bytes[16];
    expect(source.wouldWait(), pipe + ", empty: a read would wait");
    DWORD put = 0;
    WriteFile(ends.writer, "abc", 3, &put, nullptr);
    expect(!source.wouldWait(), pipe + ", holding 3 bytes: a read would not wait");
    expect(source.read(bytes, sizeof bytes) == 3, pipe + ": the 3 bytes read");
    expect(source.wouldWait(), pipe + ", read empty: a read would wait");
    CloseHandle(ends.writer);
    expect(!source.wouldWait(), pipe + ", its writer gone: a read would not wait");
    expect(source.read(bytes, sizeof bytes) == 0, pipe + ", its writer gone: the end of the input");
    _close(ends.reader);
}

// A stop that has come before a read of an empty pipe ends the input there: the read does not
// begin, to wait for bytes that never come. The flag is set as the console's handler sets it.
void checkStopBeforeRead() {
    const PipeEnds ends = anonymousPipe();
    if (ends.reader < 0) return expect(false, "a pipe for the stop: made");
    frame::FileSource source(ends.reader);
    const frame::StopOnSignals stop(source);
    frame::detail::stopSignal.store(CTRL_C_EVENT + 1);
    char bytes[16];
    expect(source.read(bytes, sizeof bytes) == 0, "a stop before the read of an empty pipe: the end of the input");
}

}  // namespace

int main(int argc, char** argv) {
    const long bound = argc == 2 ? std::atol(argv[1]) : 0;
    if (bound <= 0) {
        std::printf("usage: pipe_check BOUND_MS\n");
        return 2;
    }
    CreateThread(nullptr, 0, endAfter, reinterpret_cast<void*>(static_cast<std::uintptr_t>(bound)), 0, nullptr);
    checkWouldWait("an anonymous pipe", anonymousPipe());
    checkWouldWait("a named pipe", namedPipe());
    checkStopBeforeRead();  // last: the stop stays
    return failures;
}
