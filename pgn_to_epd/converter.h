#pragma once

#include "frame/convert/converter.h"
#include "frame/convert/site_carrier.h"
#include "pgn_to_epd/fen_search.h"
#include "pgn_to_epd/site_decoder.h"

namespace pgn_to_epd {

// quorlin's converter. Looking for an entry, it passes over every line without "[Site \"";
// a Site line begins an entry, and a decoded entry goes on in the FEN search, which reads the
// following lines itself.
class PgnToEpdConverter final : public frame::LineConverter {
public:
    // Only a Site line begins an entry, and the converter counts it when it begins one.
    frame::EntryCounting counting() const override { return frame::EntryCounting::byConverter; }

    // A Site line without a FEN tag begins an entry whether the converter was looking for one or
    // searching the FEN tag of the last (which it then drops). With a FEN tag too, it is that
    // entry's FEN line during a search, and begins an entry otherwise.
    frame::LineBearing bearing(std::string_view line) const override {
        if (!isSiteLine(line)) return frame::LineBearing::other;
        return holdsFenTag(line) ? frame::LineBearing::mayBeginEntry : frame::LineBearing::beginsEntry;
    }
    std::string_view entryMark() const override { return frame::carrier::kOpening; }

    void convertLine(frame::LineContext& context) override {
        const std::string_view line = context.input.text();
        if (!isSiteLine(line)) return;
        beginEntry(context.entryNumber, fields_);
        if (decodeSiteLine(line, context.entryNumber, context.options, context.console, fields_) ==
            SiteDecoding::decoded)
            searchFenTag(context, fields_);
    }

private:
    EntryFields fields_;
};

}  // namespace pgn_to_epd
