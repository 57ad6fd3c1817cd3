#pragma once

#include <string_view>

namespace frame::text_mode {

// The bytes the text-mode layer turns on, for every stage that reads or writes text.

// Ends the input: neither it nor anything behind it is ever read.
inline constexpr char kCtrlZ = '\x1a';
// A line end as it goes out, to the output file and the console alike; a CR right before an LF
// is dropped on input, so that this pair reads as the single "\n".
inline constexpr std::string_view kCrLf = "\r\n";
// The UTF-8 byte-order mark, passed over at the very start of the input.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace frame::text_mode
