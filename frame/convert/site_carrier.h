#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace frame::carrier {

// The Site carrier: the value of the Site tag in which sevrak carries ce, the first pv move,
// bm and the id, and from which quorlin takes them back. Line layout:
//   [Site "cE <ce> pV <pv> bM <bm> <id or counter>"]
// each item present only when written; "[Site "?"]" when nothing is carried.

inline constexpr std::string_view kOpening = "[Site \"";
// The closing quote and bracket, and the fall-back line; each is followed by the line end.
inline constexpr std::string_view kClosingQuote = "\"]";
inline constexpr std::string_view kFallback = "[Site \"?\"]";

// The keys are the opcode names with the second letter in upper case, each with its blank;
// every item is the key, its value and one blank.
inline constexpr std::string_view kCeKey = "cE ";
inline constexpr std::string_view kPvKey = "pV ";
inline constexpr std::string_view kBmKey = "bM ";
inline constexpr std::string_view kItemEnd = " ";
inline constexpr std::size_t kKeyLength = 3;

// An id of exactly this text reads as no id.
inline constexpr std::string_view kNoId = "?";
// The counter: the entry number, zero-padded to at least this many digits.
inline constexpr int kCounterDigits = 5;
// The longest counter: a sign and the digits of any 64-bit entry number, or its padding.
inline constexpr std::size_t kLongestCounter =
    1 + std::max(static_cast<std::size_t>(kCounterDigits),
                 static_cast<std::size_t>(std::numeric_limits<std::int64_t>::digits10 + 1));

// Writing side (sevrak): longest value carried of each opcode. (The position part goes in the
// FEN tag, not here: its bound is the scanner's, epd_to_pgn::kLongestPositionPart.)
inline constexpr std::size_t kLongestWrittenCe = 7;
inline constexpr std::size_t kLongestWrittenPv = 7;
inline constexpr std::size_t kLongestWrittenBm = 17;
inline constexpr std::size_t kLongestWrittenId = 95;

// Reading side (quorlin): longest value taken behind a key, and longest id.
inline constexpr std::size_t kLongestReadValue = 7;
inline constexpr std::size_t kLongestReadId = 198;

}  // namespace frame::carrier
