#include "epd_to_pgn/epd_scanner.h"

#include "epd_to_pgn/texts.h"
#include "frame/convert/site_carrier.h"
#include "frame/convert/texts.h"
#include "frame/text/search.h"

namespace epd_to_pgn {

namespace {

using frame::Console;
using frame::findChar;
using frame::findFirstOf;
using frame::findText;
using frame::npos;

enum class SearchFrom { lineStart, resumePoint };

// One opcode of the scan: where its key is searched, what ends its value and how long it may be.
struct OpcodeRule {
    std::string_view key;
    SearchFrom from;
    std::size_t (*findEnd)(std::string_view line, std::size_t from);  // the value's terminator
    std::size_t valueOffset;  // from the key's first letter to the value's first character
    std::size_t longestValue;
    std::string_view skipMessage;
    std::string_view ignoreWarning;
    std::string_view echo;
};

std::size_t semicolon(std::string_view line, std::size_t from) { return findChar(line, ';', from); }
std::size_t quoteAndSemicolon(std::string_view line, std::size_t from) { return findText(line, "\";", from); }
std::size_t blankOrSemicolon(std::string_view line, std::size_t from) { return findFirstOf(line, ' ', ';', from); }

// The order of the scan.
constexpr OpcodeRule kBm{"bm ",
                         SearchFrom::lineStart,
                         semicolon,
                         3,
                         frame::carrier::kLongestWrittenBm,
                         texts::kStrangeBm,
                         texts::kIgnoringBm,
                         texts::kBmEcho};
// The character after "id " (normally the opening quote) is passed over unexamined.
constexpr OpcodeRule kId{"id ",
                         SearchFrom::lineStart,
                         quoteAndSemicolon,
                         4,
                         frame::carrier::kLongestWrittenId,
                         texts::kStrangeId,
                         texts::kIgnoringId,
                         texts::kIdEcho};
constexpr OpcodeRule kCe{"ce ",
                         SearchFrom::resumePoint,
                         semicolon,
                         3,
                         frame::carrier::kLongestWrittenCe,
                         texts::kStrangeCe,
                         texts::kIgnoringCe,
                         texts::kCeEcho};
constexpr OpcodeRule kPv{"pv ",
                         SearchFrom::resumePoint,
                         blankOrSemicolon,
                         3,
                         frame::carrier::kLongestWrittenPv,
                         texts::kStrangePv,
                         texts::kIgnoringPv,
                         texts::kPvEcho};

enum class Outcome { absent, accepted, ignored, skipLine };

struct Scan {
    std::string_view line;
    std::int64_t entryNumber;
    const frame::Options& options;
    Console& console;
    // Where a search "from the line's start" may begin: every key ends in a blank, and the first
    // blank from the third character on ends the first field, so no key starts more than two
    // places in front of that end. The piece placement is not searched again.
    std::size_t lineStart;
    std::size_t resumePoint;
};

// The rule is a template argument so that its searches are known, and inlined, in each scan.
template <const OpcodeRule& rule>
Outcome scanOpcode(Scan& scan, std::string_view& field, bool& found) {
    const std::string_view line = scan.line;
    const std::size_t key =
        findText(line, rule.key, rule.from == SearchFrom::lineStart ? scan.lineStart : scan.resumePoint);
    if (key == npos) return Outcome::absent;
    // The terminator search starts one character past the value's first character, so a value
    // never ends before it has one character; a search from past the end finds nothing.
    const std::size_t from = key + 4;
    const std::size_t end = rule.findEnd(line, from);
    if (end == npos) {
        scan.console.report(rule.skipMessage, {scan.entryNumber, line});
        return Outcome::skipLine;
    }
    scan.resumePoint = end;
    if (end - key > rule.valueOffset + rule.longestValue) {
        scan.console.report(rule.ignoreWarning, {scan.entryNumber, line});
        return Outcome::ignored;
    }
    field = line.substr(key + rule.valueOffset, end - key - rule.valueOffset);
    found = true;
    if (scan.options.verbose) scan.console.report(rule.echo, {scan.entryNumber, field});
    return Outcome::accepted;
}

}  // namespace

bool scanEpdLine(std::string_view line, std::int64_t entryNumber, const frame::Options& options, Console& console,
                 EpdEntry& entry) {
    entry.bmFound = entry.idFound = entry.ceFound = entry.pvFound = false;

    // The four fields end at the first four blanks, where a blank among the first two characters
    // does not end the first field. The fourth may end at the line end instead, the end of the
    // text does not end it. A line end stands only at the end of the line, so the ends of all four
    // are found in one pass: one found early leaves fewer than four.
    std::size_t ends[4];
    if (frame::findPlaces(line, ' ', '\n', 2, ends, 4) < 4) {
        console.print(frame::texts::kUnexpectedEndOfFen, {entryNumber});
        console.report(frame::texts::kQuotedLine, {line});
        return false;
    }
    const std::size_t end1 = ends[0], end4 = ends[3];
    if (end4 > kLongestPositionPart) {
        console.report(texts::kStrangeFen, {entryNumber, line});
        return false;
    }
    entry.positionPart = line.substr(0, end4);
    entry.sideToMove = line[end1 + 1];
    if (options.verbose) console.report(texts::kFenEcho, {entryNumber, entry.positionPart});

    Scan scan{line, entryNumber, options, console, end1 - 2, end4};
    if (scanOpcode<kBm>(scan, entry.bmText, entry.bmFound) == Outcome::skipLine) return false;
    if (scanOpcode<kId>(scan, entry.idText, entry.idFound) == Outcome::skipLine) return false;
    if (scanOpcode<kCe>(scan, entry.ceText, entry.ceFound) == Outcome::skipLine) return false;
    if (scanOpcode<kPv>(scan, entry.pvText, entry.pvFound) == Outcome::skipLine) return false;
    return true;
}

}  // namespace epd_to_pgn
