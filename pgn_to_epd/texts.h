#pragma once

#include <string_view>

namespace pgn_to_epd::texts {

// quorlin's own console texts; the frame's are in frame/texts.h, the program's title, usage
// line, progress line and closing count with its main.

// The Site carrier's keys, in the order they are decoded: the verbose echo of a value taken,
// the entry dropped when a value has no terminator, and the value ignored when it is too long.
inline constexpr std::string_view kCeEcho = "entry %d:cE: >%s< \n";
inline constexpr std::string_view kStrangeCe = "entry %d:skipping: strange cE: %s\n";
inline constexpr std::string_view kIgnoringCe = "Warning: entry %d:ignoring strange cE: %s\n";
inline constexpr std::string_view kPvEcho = "entry %d:pV: >%s< \n";
inline constexpr std::string_view kStrangePv = "entry %d:skipping: strange pV: %s\n";
inline constexpr std::string_view kIgnoringPv = "Warning: entry %d:ignoring strange pV: %s\n";
inline constexpr std::string_view kBmEcho = "entry %d:bM: >%s< \n";
inline constexpr std::string_view kStrangeBm = "entry %d:skipping: strange bM: %s\n";
inline constexpr std::string_view kIgnoringBm = "Warning: entry %d:ignoring strange bM: %s\n";

// The id: the entry dropped when it has no "]" or is too long, and its verbose echo.
inline constexpr std::string_view kStrangeId = "entry %d:skipping: strange iD: %s\n";
inline constexpr std::string_view kIdEcho = "entry %d: id: >%s< \n";

// The FEN search.
inline constexpr std::string_view kUnexpectedEndOfFile = "entry %d: Unexpected end of file\n";
inline constexpr std::string_view kNoValidFen = "entry %d has no valid FEN position, skipping...\n";

}  // namespace pgn_to_epd::texts
