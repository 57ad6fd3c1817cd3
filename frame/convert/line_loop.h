#pragma once

#include "frame/convert/converter.h"
#include "frame/io/line_reader.h"

namespace frame {

// The line loop: every line goes to the converter until the input ends, or until a write of the
// output has failed. With `interactive` (the input is a pipe or terminal), what the lines there
// are made is written out whenever the input has nothing more ready.
void runLineLoop(LineReader& input, Run& run, LineConverter& converter, EntryCounting counting,
                 bool interactive = false);

}  // namespace frame
