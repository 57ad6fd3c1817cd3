#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/console/console.h"
#include "frame/convert/options.h"
#include "frame/convert/site_carrier.h"
#include "frame/text/fixed_text.h"

namespace pgn_to_epd {

// The slots of the values taken out of a Site line, each its longest value and the zero behind
// it. A value slot is copied whole into the EPD record (append(FixedText) copies a slot of up to
// 32 bytes in one move of constant size); the id slot is copied by its length.
inline constexpr std::size_t kValueSlot = frame::carrier::kLongestReadValue + 1;
inline constexpr std::size_t kIdSlot = frame::carrier::kLongestReadId + 1;
using ValueText = frame::FixedText<kValueSlot>;
using IdText = frame::FixedText<kIdSlot>;

// The values taken out of one Site line. One record per run, overwritten by every entry; a
// text counts only while its flag is set.
struct EntryFields {
    ValueText ceText;
    ValueText pvText;
    ValueText bmText;
    IdText idText;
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
// and is taken when it has at most carrier::kLongestReadValue characters. The id is what lies
// between the end mark and the first "]" behind it, less the character in front of the "]"
// (the closing quote); an id longer than carrier::kLongestReadId drops the entry:
//
//   [Site "cE 35 pV e5 bM e5 A.017"]  ->  ce 35, pv e5, bm e5, id A.017
SiteDecoding decodeSiteLine(std::string_view line, std::int64_t entryNumber, const frame::Options& options,
                            frame::Console& console, EntryFields& fields);

}  // namespace pgn_to_epd
