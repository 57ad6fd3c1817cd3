/*
 * Asks the kernel about a descriptor, keeping no state.
 */
#include "frame/os/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace frame {

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

int terminalColumns(int fd) {
    winsize size{};
    // On a pipe the ioctl fails, giving 0.
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace frame
