#include "epd_to_pgn/pgn_writer.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "frame/convert/site_carrier.h"
#include "frame/io/record_builder.h"
#include "frame/text/text_mode.h"

namespace epd_to_pgn {

namespace carrier = frame::carrier;

namespace {

using frame::append;
using frame::endLine;

constexpr char kTagsWhiteToMove[] = "[Date \"1995.??.??\"]\r\n[Result \"1-0\"]\r\n[SetUp \"1\"]\r\n[FEN \"";
constexpr char kTagsBlackToMove[] = "[Date \"1995.??.??\"]\r\n[Result \"0-1\"]\r\n[SetUp \"1\"]\r\n[FEN \"";
constexpr char kEndWhiteToMove[] = " 0 31\"]\r\n1-0\r\n";
constexpr char kEndBlackToMove[] = " 0 31\"]\r\n0-1\r\n";
// With blank lines: an empty line behind the tag pairs and one behind the result line.
constexpr char kSpacedEndWhiteToMove[] = " 0 31\"]\r\n\r\n1-0\r\n\r\n";
constexpr char kSpacedEndBlackToMove[] = " 0 31\"]\r\n\r\n0-1\r\n\r\n";

using frame::literalLength;
constexpr std::size_t kLineEnd = frame::text_mode::kCrLf.size();  // endLine()

// The longest record: a Site carrier with every item, the longest id or counter, then the tags
// around the longest position part. Every piece of it is copied by its length.
constexpr std::size_t longestItem(std::string_view key, std::size_t longestValue) {
    return key.size() + longestValue + carrier::kItemEnd.size();
}
constexpr std::size_t kLongestSiteLine =
    carrier::kOpening.size() + longestItem(carrier::kCeKey, carrier::kLongestWrittenCe) +
    longestItem(carrier::kPvKey, carrier::kLongestWrittenPv) +
    longestItem(carrier::kBmKey, carrier::kLongestWrittenBm) +
    std::max(carrier::kLongestWrittenId, carrier::kLongestCounter) + carrier::kClosingQuote.size() + kLineEnd;
constexpr std::size_t kLongestPgnRecord = std::max(kLongestSiteLine, carrier::kFallback.size() + kLineEnd) +
                                          literalLength(kTagsWhiteToMove) + kLongestPositionPart +
                                          literalLength(kSpacedEndWhiteToMove);
static_assert(kLongestPgnRecord <= frame::RecordBuilder::kCapacity, "a PGN record is assembled in one piece");

// Values are cut from a line in front of their terminators and so never hold its line end.
template <typename Value>
char* appendItem(char* out, std::string_view key, const Value& value) {
    out = append(out, key);
    out = append(out, value);
    return append(out, carrier::kItemEnd);
}

// The carrier line is written whenever anything could stand in it: an id that passes `infos`,
// the counter, or any accepted ce, pv or bm, even one whose own flag then leaves it out.
bool carriesAnything(const EpdEntry& entry, const frame::Options& options) {
    return (entry.idFound && options.infos) || options.generateCounter || entry.pvFound || entry.ceFound ||
           entry.bmFound;
}

char* appendSiteLine(char* out, const EpdEntry& entry, std::int64_t entryNumber, const frame::Options& options) {
    out = append(out, carrier::kOpening);
    if (entry.ceFound && options.evaluation) out = appendItem(out, carrier::kCeKey, entry.ceText);
    if (entry.pvFound && options.primaryVariation) out = appendItem(out, carrier::kPvKey, entry.pvText);
    if (entry.bmFound && options.bestMove) out = appendItem(out, carrier::kBmKey, entry.bmText);
    if (entry.idFound && options.infos) {
        out = append(out, entry.idText);
    } else if (options.generateCounter) {
        out = frame::appendDecimal(out, entryNumber, carrier::kCounterDigits);
    }
    return endLine(append(out, carrier::kClosingQuote));
}

}  // namespace

void writePgnRecord(const EpdEntry& entry, std::int64_t entryNumber, std::string_view line,
                    const frame::Options& options, frame::TextWriter& output, frame::Console& console) {
    assert(entry.positionPart.size() <= kLongestPositionPart);
    frame::RecordBuilder record(output);
    char* out = record.begin();
    if (carriesAnything(entry, options)) {
        out = appendSiteLine(out, entry, entryNumber, options);
    } else {
        out = endLine(append(out, carrier::kFallback));
        console.print(texts::kStrangePosition, {entryNumber, line});
        console.report(texts::kIdGenerated);
    }
    // The tags up to the FEN value, and what follows the value, each one copy for either side.
    const bool blackToMove = entry.sideToMove == 'b';
    out = frame::appendEither(out, blackToMove, kTagsBlackToMove, kTagsWhiteToMove);
    out = append(out, entry.positionPart);
    if (options.blankLines)
        out = frame::appendEither(out, blackToMove, kSpacedEndBlackToMove, kSpacedEndWhiteToMove);
    else
        out = frame::appendEither(out, blackToMove, kEndBlackToMove, kEndWhiteToMove);
    record.finish(out);
}

}  // namespace epd_to_pgn
