#include "pgn_to_epd/fen_search.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "frame/convert/site_carrier.h"
#include "frame/convert/texts.h"
#include "frame/io/line_reader.h"
#include "frame/io/record_builder.h"
#include "frame/text/search.h"
#include "frame/text/text_mode.h"

namespace pgn_to_epd {

namespace {
using frame::npos;
constexpr std::string_view kFenTag = "[FEN \"";

// What steers the search on a line, found in one pass over its "[": the first FEN tag, and
// whether a Site tag stands anywhere in it.
struct TagsOnLine {
    std::size_t fen = npos;
    bool site = false;
};

TagsOnLine findTags(std::string_view line) {
    TagsOnLine tags;
    // A tag line begins with its "[": that one needs no search.
    const std::size_t first = !line.empty() && line[0] == '[' ? 0 : frame::findChar(line, '[');
    for (std::size_t i = first; i != npos; i = frame::findChar(line, '[', i + 1)) {
        const std::string_view rest = line.substr(i);
        if (rest.starts_with(kFenTag)) {
            tags.fen = i;
            break;
        }
        if (rest.starts_with(frame::carrier::kOpening)) tags.site = true;
    }
    return tags;
}
}  // namespace

bool holdsFenTag(std::string_view line) { return frame::findText(line, kFenTag) != npos; }

std::optional<std::string_view> cutPositionPart(std::string_view line, std::size_t fenTag) {
    const std::size_t value = fenTag + kFenTag.size();
    // The value's first character is never taken for a blank.
    std::size_t blanks[4];
    if (frame::findPlaces(line, ' ', ' ', value + 1, blanks, 4) < 4) return std::nullopt;
    return line.substr(value, blanks[3] - value);
}

namespace {
// The EPD line's fields, each between its opening and its end.
constexpr char kBmOpening[] = " bm ";
constexpr char kIdOpening[] = " id \"";
constexpr char kCeOpening[] = " ce ";
constexpr char kPvOpening[] = " pv ";
constexpr char kValueEnd[] = ";";
constexpr char kIdEnd[] = "\";";

using frame::literalLength;
constexpr std::size_t kLineEnd = frame::text_mode::kCrLf.size();  // endLine()

// The longest position part: a FEN tag at the start of a line of the longest the reader hands
// over, its value running to the fourth blank as the line's last character.
constexpr std::size_t kLongestCutPositionPart = frame::LineReader::kLineCapacity - 1 - kFenTag.size() - 1;

// The longest EPD line: that position part and every field, each slot counted whole, for a
// small one is copied whole (append(FixedText)) and so may store past its text.
constexpr std::size_t kLongestEpdRecord = kLongestCutPositionPart + literalLength(kBmOpening) + kValueSlot +
                                          literalLength(kValueEnd) + literalLength(kIdOpening) +
                                          std::max(kIdSlot, frame::carrier::kLongestCounter) + literalLength(kIdEnd) +
                                          literalLength(kCeOpening) + kValueSlot + literalLength(kValueEnd) +
                                          literalLength(kPvOpening) + kValueSlot + literalLength(kValueEnd) + kLineEnd;
static_assert(kLongestEpdRecord <= frame::RecordBuilder::kCapacity, "an EPD line is assembled in one piece");
}  // namespace

// Values come from a line in front of their terminators and so never hold its line end.
void writeEpdRecord(frame::TextWriter& output, std::string_view positionPart, const EntryFields& fields,
                    std::int64_t entryNumber, const frame::Options& options) {
    using frame::append;
    assert(positionPart.size() <= kLongestCutPositionPart);
    frame::RecordBuilder record(output);
    char* out = append(record.begin(), positionPart);
    if (fields.bmFound && options.bestMove) out = append(append(append(out, kBmOpening), fields.bmText), kValueEnd);
    if (fields.idFound && options.infos) {
        out = append(append(append(out, kIdOpening), fields.idText), kIdEnd);
    } else if (options.generateCounter) {
        out = append(out, kIdOpening);
        out = frame::appendDecimal(out, entryNumber, frame::carrier::kCounterDigits);
        out = append(out, kIdEnd);
    }
    if (fields.ceFound && options.evaluation) out = append(append(append(out, kCeOpening), fields.ceText), kValueEnd);
    if (fields.pvFound && options.primaryVariation)
        out = append(append(append(out, kPvOpening), fields.pvText), kValueEnd);
    record.finish(frame::endLine(out));
}

void searchFenTag(frame::LineContext& context, EntryFields& fields) {
    // The search begins with the line after the entry's Site line. Every end of the input
    // during the search is reported: the last line is not looked at a second time.
    while (context.input.readLine()) {
        const std::string_view line = context.input.text();
        const TagsOnLine tags = findTags(line);
        if (tags.fen != npos) {
            if (const auto position = cutPositionPart(line, tags.fen)) {
                writeEpdRecord(context.output, *position, fields, context.entryNumber, context.options);
            } else {
                context.console.print(frame::texts::kUnexpectedEndOfFen, {context.entryNumber});
                context.console.report(frame::texts::kQuotedLine, {line});
            }
            return;
        }
        if (tags.site) {
            context.console.report(texts::kNoValidFen, {context.entryNumber});
            beginEntry(context.entryNumber, fields);
            if (decodeSiteLine(line, context.entryNumber, context.options, context.console, fields) ==
                SiteDecoding::dropped)
                return;
        }
    }
    // A run stopped in the middle of the search says nothing about the entry: its file did not end.
    if (context.input.stopped()) return;
    context.console.report(context.input.endsBeforeEntry() ? texts::kNoValidFen : texts::kUnexpectedEndOfFile,
                           {context.entryNumber});
}

}  // namespace pgn_to_epd
