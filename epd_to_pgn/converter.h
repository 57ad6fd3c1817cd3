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

    void convertLine(frame::LineContext& context) override {
        const std::string_view line = context.input.text();
        if (scanEpdLine(line, context.entryNumber, context.options, context.console, entry_))
            writePgnRecord(entry_, context.entryNumber, line, context.options, context.output, context.console);
    }

private:
    EpdEntry entry_;
};

}  // namespace epd_to_pgn
