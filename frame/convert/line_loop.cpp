#include "frame/convert/line_loop.h"

namespace frame {

namespace {

// Tells the meter the run's entry number before each block the line reader reads.
class EntriesTold final : public BlockListener {
public:
    EntriesTold(const Run& run, ProgressMeter& progress) : run_(run), progress_(progress) {}
    void beforeBlock() override { progress_.tell(run_.entryNumber); }

private:
    const Run& run_;
    ProgressMeter& progress_;
};

}  // namespace

void runLineLoop(LineReader& input, Run& run, LineConverter& converter, EntryCounting counting, bool interactive) {
    // Once a write of the output has failed nothing more can reach the file: the run stops
    // reading, so that an endless input into a closed pipe ends too.
    while (!run.output.failed() && input.readLine()) {
        if (counting == EntryCounting::perLine) ++run.entryNumber;
        converter.convertLine(run);
        if (interactive && input.wouldWait()) run.output.flush();
    }
}

void runLineLoop(LineReader& input, Run& run, LineConverter& converter, EntryCounting counting, bool interactive,
                 ProgressMeter& progress) {
    EntriesTold told(run, progress);
    input.tellBeforeBlocks(&told);
    runLineLoop(input, run, converter, counting, interactive);
    input.tellBeforeBlocks(nullptr);
}

}  // namespace frame
