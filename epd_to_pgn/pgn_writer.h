#pragma once

#include <cstdint>
#include <string_view>

#include "epd_to_pgn/epd_scanner.h"
#include "epd_to_pgn/texts.h"
#include "frame/console/console.h"
#include "frame/convert/options.h"
#include "frame/io/text_writer.h"

namespace epd_to_pgn {

// Writes the PGN record of one accepted line, six lines with no empty line between them:
//
//   [Site "<the Site carrier>"]   or the fall-back [Site "?"] with two console messages
//   [Date "1995.??.??"]
//   [Result "0-1"]                "0-1" when the side to move is "b", else "1-0"
//   [SetUp "1"]
//   [FEN "<position part> 0 31"]
//   0-1
//
// With `options.blankLines`, an empty line stands in front of the result line and another behind
// it, the layout of PGN games.
void writePgnRecord(const EpdEntry& entry, std::int64_t entryNumber, std::string_view line,
                    const frame::Options& options, frame::TextWriter& output, frame::Console& console);

}  // namespace epd_to_pgn
