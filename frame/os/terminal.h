#pragma once

namespace frame {

// True when `fd` is a terminal (on Windows a console) that somebody watches as the run goes.
bool isTerminal(int fd);
// True where a terminal moves its cursor by the ANSI escapes; a Windows console may not.
#ifdef _WIN32
inline constexpr bool kTerminalEscapes = false;
#else
inline constexpr bool kTerminalEscapes = true;
#endif
// The width of the terminal `fd` in columns, 0 when it is none or does not say.
int terminalColumns(int fd);

}  // namespace frame
