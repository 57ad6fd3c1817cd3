#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/console.h"
#include "frame/fixed_text.h"
#include "frame/options.h"

namespace pgn_to_epd {

// The values taken out of one Site line. One record per run, overwritten by every entry; a
// text counts only while its flag is set.
struct EntryFields {
    frame::FixedText<10> ceText;
    frame::FixedText<10> pvText;
    frame::FixedText<10> bmText;
    frame::FixedText<200> idText;
    bool ceFound = false;
    bool pvFound = false;
    bool bmFound = false;
    bool idFound = false;  // a non-empty id
    // Where the id begins, one character behind: the opening quote of the value at first,
    // then the terminator of the last key found.
    std::size_t endMark = 0;
};

enum class SiteDecoding { decoded, dropped };

// True when the line holds "[Site \"" anywhere.
bool isSiteLine(std::string_view line);

// Counts the entry and clears its fields for the next Site line.
void beginEntry(std::int64_t& entryNumber, EntryFields& fields);

// Takes the Site carrier apart. Each key "cE ", "pV ", "bM " is searched on the whole line, in
// this order, its first occurrence counting; its value runs to the next blank or double quote
// and is taken when it has at most 7 characters. The id is what lies between the end mark and
// the first "]" behind it, less the character in front of the "]" (the closing quote):
//
//   [Site "cE 35 pV e5 bM e5 A.017"]  ->  ce 35, pv e5, bm e5, id A.017
SiteDecoding decodeSiteLine(std::string_view line, std::int64_t entryNumber, const frame::Options& options,
                            frame::Console& console, EntryFields& fields);

}  // namespace pgn_to_epd
