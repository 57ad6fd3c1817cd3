#pragma once

#include <string_view>

namespace epd_to_pgn::texts {

// sevrak's own console texts; the frame's are in frame/texts.h, the program's title, usage
// line, progress line and closing count with its main.

// The position part.
inline constexpr std::string_view kStrangeFen = "Warning: line %d:skipping strange FEN: %s\n";
inline constexpr std::string_view kFenEcho = "entry %d:fen: >%s< \n";

// The opcodes, in the order of the scan: the line skipped when a value has no terminator, the
// value ignored when it is too long for the Site carrier, and the verbose echo of a value taken.
inline constexpr std::string_view kStrangeBm = "entry %d:skipping: strange bm: %s\n";
inline constexpr std::string_view kIgnoringBm = "Warning: entry %d:ignoring strange bm: %s\n";
inline constexpr std::string_view kBmEcho = "entry %d:bm: >%s< \n";
inline constexpr std::string_view kStrangeId = "entry %d:skipping: strange id: %s\n";
inline constexpr std::string_view kIgnoringId = "Warning: entry %d:ignoring strange id: %s\n";
inline constexpr std::string_view kIdEcho = "entry %d:id: >%s< \n";
inline constexpr std::string_view kStrangeCe = "entry %d:skipping: strange ce: %s\n";
inline constexpr std::string_view kIgnoringCe = "Warning: entry %d:ignoring strange ce: %s\n";
inline constexpr std::string_view kCeEcho = "entry %d:ce: >%s< \n";
inline constexpr std::string_view kStrangePv = "entry %d:skipping: strange pv: %s\n";
inline constexpr std::string_view kIgnoringPv = "Warning: entry %d:ignoring strange pv: %s\n";
inline constexpr std::string_view kPvEcho = "entry %d:pv: >%s< \n";

// A record written with the fall-back Site line: the line as read, which ends in its own line
// end if it has one, then the warning.
inline constexpr std::string_view kStrangePosition = "Strange position %d: %s";
inline constexpr std::string_view kIdGenerated = "Warning: Entry with id = ? generated!\n";

}  // namespace epd_to_pgn::texts
