// quorlin: PGN to EPD. Every Site tag begins an entry; its FEN tag gives the EPD line.
#include "frame/run/run_frame.h"
#include "frame/run/version.h"
#include "pgn_to_epd/converter.h"

namespace {
constexpr frame::ProgramTexts kQuorlinTexts{
    "quorlin",
    "PGN -> EPD",
    "quorlin " SEVRAK_RELEASE,
    "\nusage is: quorlin <in> <out> [vVbBpPeEiIgG]\n",
    "quorlin %s -> %s\n",
    "%d positions.\n",
};
}  // namespace

int main(int argc, char** argv) {
    frame::Converters<pgn_to_epd::PgnToEpdConverter> converters;
    return frame::runProgram(kQuorlinTexts, converters, argc, argv);
}
