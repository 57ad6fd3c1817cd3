// sevrak: EPD to PGN. Every EPD line becomes a PGN record whose Site tag carries its opcodes.
#include "epd_to_pgn/converter.h"
#include "frame/run/run_frame.h"
#include "frame/run/version.h"

namespace {
constexpr frame::ProgramTexts kSevrakTexts{
    "sevrak",
    "EPD -> PGN",
    "sevrak " SEVRAK_RELEASE,
    "\nusage is: sevrak <in> <out> [vVbBpPeEiIgG]\n",
    "sevrak %s -> %s\n",
    "%d positions\n",
};
}  // namespace

int main(int argc, char** argv) {
    frame::Converters<epd_to_pgn::EpdToPgnConverter> converters;
    return frame::runProgram(kSevrakTexts, converters, argc, argv);
}
