// quorlin: PGN to EPD. Every Site tag begins an entry; its FEN tag gives the EPD line.
#include "frame/run/run_frame.h"
#include "pgn_to_epd/converter.h"
#include "programs/program_texts.h"

int main(int argc, char** argv) {
    frame::Converters<pgn_to_epd::PgnToEpdConverter> converters;
    return frame::runProgram(programs::kQuorlinTexts, converters, argc, argv);
}
