// sevrak: EPD to PGN. Every EPD line becomes a PGN record whose Site tag carries its opcodes.
#include "epd_to_pgn/converter.h"
#include "frame/run/run_frame.h"
#include "programs/program_texts.h"

int main(int argc, char** argv) {
    frame::Converters<epd_to_pgn::EpdToPgnConverter> converters;
    return frame::runProgram(programs::kSevrakTexts, converters, argc, argv);
}
