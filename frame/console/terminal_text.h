#pragma once

#include <cstddef>

#include "frame/io/byte_stream.h"

namespace frame {

// The console's sink when somebody watches it on a terminal: every control byte that an input's
// text brings along is shown as "\xHH" instead of reaching the terminal, which would take an escape
// sequence in a suite as an order (clear the screen, retitle the window, move the cursor over
// earlier messages). Shown so: the C0 controls but the tab, DEL, and the C1 controls in their UTF-8
// form (0xC2 0x80-0x9F, both bytes). The console's own line end, CR LF, passes; a CR or an LF
// alone is the input's. Every other byte, UTF-8 text included, passes as it is. A console in a
// file or a pipe has no such sink: its bytes are the run's as they are.
class VisibleControlsSink final : public ByteSink {
public:
    explicit VisibleControlsSink(ByteSink& sink) : sink_(sink) {}
    bool write(const char* data, std::size_t size) override;

private:
    ByteSink& sink_;
};

// The answers to --help and --version with the platform's own line end: LF alone where a POSIX
// system runs them, CR LF on Windows. They are read by scripts, not kept as the run's console,
// whose line ends stay CR LF everywhere.
class NativeLineEndSink final : public ByteSink {
public:
    explicit NativeLineEndSink(ByteSink& sink) : sink_(sink) {}
    bool write(const char* data, std::size_t size) override;

private:
    ByteSink& sink_;
};

}  // namespace frame
