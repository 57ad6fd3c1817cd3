#pragma once
// The texts that make sevrak and quorlin out of the shared frame: the command-line programs and
// the page run the same ones, so that both print the same bytes.
#include "frame/run/run_frame.h"
#include "frame/run/version.h"

namespace programs {

inline constexpr frame::ProgramTexts kSevrakTexts{
    "sevrak",
    "EPD -> PGN",
    "sevrak " SEVRAK_RELEASE,
    "\nusage is: sevrak <in> <out> [vVbBpPeEiIgG]\n",
    "sevrak %s -> %s\n",
    "%d positions\n",
    ".epd",
    "          sevrak --blank-lines <in> <out> [vVbBpPeEiIgG]\n",
    "",
};

inline constexpr frame::ProgramTexts kQuorlinTexts{
    "quorlin",
    "PGN -> EPD",
    "quorlin " SEVRAK_RELEASE,
    "\nusage is: quorlin <in> <out> [vVbBpPeEiIgG]\n",
    "quorlin %s -> %s\n",
    "%d positions.\n",
    ".pgn",
    "",
    "--blank-lines spaces PGN records: quorlin writes EPD, one line a position\n",
};

}  // namespace programs
