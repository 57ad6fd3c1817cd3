#include "epd_to_pgn/pgn_writer.h"

#include "frame/site_carrier.h"

namespace epd_to_pgn {

namespace carrier = frame::carrier;

namespace {

void putItem(frame::TextWriter& output, std::string_view key, std::string_view value) {
    output.put(key);
    output.put(value);
    output.put(carrier::kItemEnd);
}

// The carrier line is written whenever anything could stand in it: an id that passes `infos`,
// the counter, or any accepted ce, pv or bm, even one whose own flag then leaves it out.
bool carriesAnything(const EpdEntry& entry, const frame::Options& options) {
    return (entry.idFound && options.infos) || options.generateCounter || entry.pvFound || entry.ceFound ||
           entry.bmFound;
}

void putSiteLine(const EpdEntry& entry, std::int64_t entryNumber, const frame::Options& options,
                 frame::TextWriter& output) {
    output.put(carrier::kOpening);
    if (entry.ceFound && options.evaluation) putItem(output, carrier::kCeKey, entry.ceText.view());
    if (entry.pvFound && options.primaryVariation) putItem(output, carrier::kPvKey, entry.pvText.view());
    if (entry.bmFound && options.bestMove) putItem(output, carrier::kBmKey, entry.bmText.view());
    if (entry.idFound && options.infos) {
        output.put(entry.idText.view());
    } else if (options.generateCounter) {
        output.putNumber(entryNumber, carrier::kCounterDigits);
    }
    output.put(carrier::kClosing);
}

}  // namespace

void writePgnRecord(const EpdEntry& entry, std::int64_t entryNumber, std::string_view line,
                    const frame::Options& options, frame::TextWriter& output, frame::Console& console) {
    if (carriesAnything(entry, options)) {
        putSiteLine(entry, entryNumber, options, output);
    } else {
        output.put(carrier::kFallbackLine);
        console.report(texts::kStrangePosition, {entryNumber, line});
        console.report(texts::kIdGenerated);
    }
    const bool blackToMove = entry.sideToMove == 'b';
    output.put("[Date \"1995.??.??\"]\n");
    output.put(blackToMove ? "[Result \"0-1\"]\n" : "[Result \"1-0\"]\n");
    output.put("[SetUp \"1\"]\n[FEN \"");
    output.put(entry.positionPart.view());
    output.put(" 0 31\"]\n");
    output.put(blackToMove ? "0-1\n" : "1-0\n");
}

}  // namespace epd_to_pgn
