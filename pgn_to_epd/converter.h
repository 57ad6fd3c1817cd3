#pragma once

#include "frame/run_frame.h"
#include "pgn_to_epd/fen_search.h"
#include "pgn_to_epd/site_decoder.h"

namespace pgn_to_epd {

// quorlin's converter. Looking for an entry, it passes over every line without "[Site \"";
// a Site line begins an entry, and a decoded entry goes on in the FEN search, which reads the
// following lines itself.
class PgnToEpdConverter final : public frame::LineConverter {
public:
    void convertLine(frame::Run& run) override {
        const std::string_view line = run.input.text();
        if (!isSiteLine(line)) return;
        beginEntry(run.entryNumber, fields_);
        if (decodeSiteLine(line, run.entryNumber, run.options, run.console, fields_) == SiteDecoding::decoded)
            searchFenTag(run, fields_);
    }

private:
    EntryFields fields_;
};

}  // namespace pgn_to_epd
