#pragma once

#include "frame/console/progress.h"
#include "frame/convert/converter.h"
#include "frame/io/line_reader.h"

namespace frame {

// The line loop: every line goes to the converter until the reader has no more, at the end of
// the input or at the run's stop (a signal, or a failed write of the output), which the reader
// alone looks at. What the lines make is written before a read that would wait where the reader
// is told so (IoChain::writeBeforeWaits).
void runLineLoop(LineReader& input, LineContext& context, LineConverter& converter, EntryCounting counting);

// The same loop where somebody watches the run: `progress` is told the entry number the run has
// reached whenever the line reader is about to read a block, not after every line, so that the
// loop costs what it costs without a meter (the meter redraws only as a read brings bytes). On one
// CPU through a terminal, 0.99-1.01 times a meter reading the number through its address (21
// paired rounds of quorlin on games and records, sevrak on EPD); told after every line, quorlin
// on games took 1.07-1.08 times as long.
void runLineLoop(LineReader& input, LineContext& context, LineConverter& converter, EntryCounting counting,
                 ProgressMeter& progress);

}  // namespace frame
