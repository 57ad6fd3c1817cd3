#pragma once

#include "epd_to_pgn/epd_scanner.h"
#include "epd_to_pgn/pgn_writer.h"
#include "frame/convert/converter.h"

namespace epd_to_pgn {

// sevrak's converter: every line the frame reads is scanned and, when accepted, written as
// one PGN record before the next line is read.
class EpdToPgnConverter final : public frame::LineConverter {
public:
    // Every EPD line is one entry, counted by the frame as it reads the line.
    frame::EntryCounting counting() const override { return frame::EntryCounting::perLine; }

    void convertLine(frame::Run& run) override {
        const std::string_view line = run.input.text();
        if (scanEpdLine(line, run.entryNumber, run.options, run.console, entry_))
            writePgnRecord(entry_, run.entryNumber, line, run.options, run.output, run.console);
    }

private:
    EpdEntry entry_;
};

}  // namespace epd_to_pgn
