// The page's entry: one run of sevrak or quorlin, as on the command line, on the files the page has
// laid out in the working folder (the chosen file under its own name, the output a device that
// hands its writes on to the page). The console goes to the page as the program prints it.
#include <emscripten.h>

#include <memory>
#include <new>

#include "epd_to_pgn/converter.h"
#include "frame/io/byte_stream.h"
#include "frame/run/run_frame.h"
#include "pgn_to_epd/converter.h"
#include "programs/program_texts.h"

// clang-format off
EM_JS(void, handConsoleToPage, (const char* data, std::size_t size), {
    Module.onConsole(HEAPU8.slice(data, data + size));
});
// clang-format on

namespace {

class PageConsole final : public frame::ByteSink {
public:
    bool write(const char* data, std::size_t size) override {
        handConsoleToPage(data, size);
        return true;
    }
};

// Nobody types on the page: a usage screen would end its wait at once.
template <typename C>
int run(const frame::ProgramTexts& texts, int argc, const char* const* argv) {
    const auto converters = std::make_unique<frame::Converters<C>>();
    frame::MemorySource keyboard({});
    PageConsole console;
    return static_cast<int>(frame::runFrame(texts, *converters, argc, argv, {keyboard, console, console}));
}

}  // namespace

// `program` 0 is sevrak, 1 quorlin; `argv` the command line, the program's name first. Returns the
// exit status the command-line program gives.
extern "C" EMSCRIPTEN_KEEPALIVE int sevrakQuorlinRun(int program, int argc, const char* const* argv) {
    try {
        return program == 0 ? run<epd_to_pgn::EpdToPgnConverter>(programs::kSevrakTexts, argc, argv)
                            : run<pgn_to_epd::PgnToEpdConverter>(programs::kQuorlinTexts, argc, argv);
    } catch (const std::bad_alloc&) {
        return static_cast<int>(frame::ExitStatus::noMemory);
    }
}
