#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "epd_to_pgn/texts.h"
#include "frame/console/console.h"
#include "frame/convert/options.h"

namespace epd_to_pgn {

// The longest position part a line may have, written whole into the FEN tag; a longer one
// skips the line. The longest opcode values are those the Site carrier takes (its writing-side
// bounds, frame::carrier::kLongestWritten...).
inline constexpr std::size_t kLongestPositionPart = 99;

// One scanned EPD line. A text counts only while its flag is set; the flags are cleared at the
// start of every line. The texts are views into the scanned line: the record is written from
// the line itself, each byte copied once, before the next line is read.
struct EpdEntry {
    std::string_view positionPart;  // at most kLongestPositionPart characters
    char sideToMove = '\0';
    std::string_view bmText;  // at most kLongestWrittenBm characters, several moves possible
    std::string_view idText;  // at most kLongestWrittenId characters, may be empty
    std::string_view ceText;  // at most kLongestWrittenCe characters
    std::string_view pvText;  // the first move only, at most kLongestWrittenPv characters
    bool bmFound = false;
    bool idFound = false;
    bool ceFound = false;
    bool pvFound = false;
};

// Takes one EPD line apart: the position part (the first four fields, single blanks between
// them; the first field ends at a blank from the third character on), the side to move, then
// the opcodes bm and id searched on the whole line, and ce and pv searched from the resume
// point, which follows every terminator found:
//
//   <pieces> <side> <castling> <ep> bm <..>; id "<..>"; ce <..>; pv <move> ...
//
// Returns false when the line is skipped. Every message goes to `console`, in scan order;
// `line` is the line as read, its line end included.
bool scanEpdLine(std::string_view line, std::int64_t entryNumber, const frame::Options& options,
                 frame::Console& console, EpdEntry& entry);

}  // namespace epd_to_pgn
