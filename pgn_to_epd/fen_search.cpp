#include "pgn_to_epd/fen_search.h"

#include "frame/site_carrier.h"

namespace pgn_to_epd {

namespace {
constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kFenTag = "[FEN \"";
}  // namespace

std::optional<std::string_view> cutPositionPart(std::string_view line, std::size_t fenTag) {
    const std::size_t value = fenTag + kFenTag.size();
    // The value's first character is never taken for a blank.
    std::size_t blank = value;
    for (int found = 0; found < 4; ++found) {
        blank = line.find(' ', blank + 1);
        if (blank == npos) return std::nullopt;
    }
    return line.substr(value, blank - value);
}

void writeEpdRecord(frame::TextWriter& output, std::string_view positionPart, const EntryFields& fields,
                    std::int64_t entryNumber, const frame::Options& options) {
    output.put(positionPart);
    if (fields.bmFound && options.bestMove) {
        output.put(" bm ");
        output.put(fields.bmText.view());
        output.put(";");
    }
    if (fields.idFound && options.infos) {
        output.put(" id \"");
        output.put(fields.idText.view());
        output.put("\";");
    } else if (options.generateCounter) {
        output.put(" id \"");
        output.putNumber(entryNumber, frame::carrier::kCounterDigits);
        output.put("\";");
    }
    if (fields.ceFound && options.evaluation) {
        output.put(" ce ");
        output.put(fields.ceText.view());
        output.put(";");
    }
    if (fields.pvFound && options.primaryVariation) {
        output.put(" pv ");
        output.put(fields.pvText.view());
        output.put(";");
    }
    output.put("\n");
}

void searchFenTag(frame::Run& run, EntryFields& fields) {
    // The search begins with the line after the entry's Site line. Every end of the input
    // during the search is reported: the last line is not looked at a second time.
    while (run.input.readLine()) {
        const std::string_view line = run.input.text();
        if (const std::size_t fen = line.find(kFenTag); fen != npos) {
            if (const auto position = cutPositionPart(line, fen)) {
                writeEpdRecord(run.output, *position, fields, run.entryNumber, run.options);
            } else {
                run.console.report(texts::kUnexpectedEndOfFen, {run.entryNumber});
                run.console.report(texts::kQuotedLine, {line});
            }
            return;
        }
        if (isSiteLine(line)) {
            run.console.report(texts::kNoValidFen, {run.entryNumber});
            beginEntry(run.entryNumber, fields);
            if (decodeSiteLine(line, run.entryNumber, run.options, run.console, fields) == SiteDecoding::dropped)
                return;
        }
    }
    run.console.report(texts::kUnexpectedEndOfFile, {run.entryNumber});
}

}  // namespace pgn_to_epd
