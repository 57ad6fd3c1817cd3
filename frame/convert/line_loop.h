#pragma once

#include "frame/console/progress.h"
#include "frame/convert/converter.h"
#include "frame/io/line_reader.h"

namespace frame {

// The line loop: every line goes to the converter until the input ends, or until a write of the
// output has failed. With `interactive` (the input is a pipe or terminal), what the lines there
// are made is written out whenever the input has nothing more ready.
void runLineLoop(LineReader& input, LineContext& context, LineConverter& converter, EntryCounting counting,
                 bool interactive = false);

// The same loop where somebody watches the run: `progress` is told the entry number the run has
// reached whenever the line reader is about to read a block, not after every line, so that the
// loop costs what it costs without a meter (the meter redraws only as a read brings bytes). On one
// CPU through a terminal, 0.99-1.01 times a meter reading the number through its address (21
// paired rounds of quorlin on games and records, sevrak on EPD); told after every line, quorlin
// on games took 1.07-1.08 times as long.
void runLineLoop(LineReader& input, LineContext& context, LineConverter& converter, EntryCounting counting,
                 bool interactive, ProgressMeter& progress);

}  // namespace frame
