#include "frame/convert/line_loop.h"

namespace frame {

void runLineLoop(LineReader& input, Run& run, LineConverter& converter, EntryCounting counting, bool interactive) {
    // Once a write of the output has failed nothing more can reach the file: the run stops
    // reading, so that an endless input into a closed pipe ends too.
    while (!run.output.failed() && input.readLine()) {
        if (counting == EntryCounting::perLine) ++run.entryNumber;
        converter.convertLine(run);
        if (interactive && input.wouldWait()) run.output.flush();
    }
}

}  // namespace frame
