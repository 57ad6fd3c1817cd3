#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "frame/convert/converter.h"
#include "frame/convert/options.h"
#include "frame/io/text_writer.h"
#include "pgn_to_epd/site_decoder.h"
#include "pgn_to_epd/texts.h"

namespace pgn_to_epd {

// True when "[FEN \"" stands anywhere in the line.
bool holdsFenTag(std::string_view line);

// The FEN search of a decoded entry: reads the lines behind its Site line through context.input
// until a line with "[FEN \"" (the record is written, or the entry dropped when the value is
// too short), another Site line (the entry is dropped and that line begins the next entry), or
// the end of the input. The FEN test comes first: a line with both tags is the FEN line. Lines
// that end in front of an entry's Site line (the converter's batch ends there) drop the entry
// as that line would.
void searchFenTag(frame::LineContext& context, EntryFields& fields);

// The position part of the FEN tag that starts at `fenTag` in `line`: the value up to its
// fourth blank, the blanks counted from the value's second character to the end of the line.
// Nothing when a blank is missing.
std::optional<std::string_view> cutPositionPart(std::string_view line, std::size_t fenTag);

// One EPD line: the position part, then " bm %s;", the id (" id \"%s\";" or the generated
// " id \"%05d\";"), " ce %s;" and " pv %s;" as the fields and flags let them through, "\n".
void writeEpdRecord(frame::TextWriter& output, std::string_view positionPart, const EntryFields& fields,
                    std::int64_t entryNumber, const frame::Options& options);

}  // namespace pgn_to_epd
