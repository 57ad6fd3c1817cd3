#pragma once

#include <string_view>

namespace frame::texts {

// The console texts that both converters print.
// Both converters report a position too short to cut with the same two prints, the second of
// which quotes the line as it was read.
inline constexpr std::string_view kUnexpectedEndOfFen = "skipping entry %d:Unexpected end of FEN string:\n";
inline constexpr std::string_view kQuotedLine = "%s\n";

}  // namespace frame::texts
