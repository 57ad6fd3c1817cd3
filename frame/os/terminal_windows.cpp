#include "frame/os/terminal.h"

#include <io.h>
#include <windows.h>

namespace frame {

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

}  // namespace frame
