#include "frame/convert/line_loop.h"

namespace frame {

namespace {

// Tells the meter the run's entry number before each block the line reader reads.
class EntriesTold final : public BlockListener {
public:
    EntriesTold(const LineContext& context, ProgressMeter& progress) : context_(context), progress_(progress) {}
    void beforeBlock() override { progress_.tell(context_.entryNumber); }

private:
    const LineContext& context_;
    ProgressMeter& progress_;
};

}  // namespace

void runLineLoop(LineReader& input, LineContext& context, LineConverter& converter, EntryCounting counting,
                 bool interactive) {
    // Once a write of the output has failed nothing more can reach the file: the run stops
    // reading, so that an endless input into a closed pipe ends too.
    while (!context.output.failed() && input.readLine()) {
        if (counting == EntryCounting::perLine) ++context.entryNumber;
        converter.convertLine(context);
        if (interactive && input.wouldWait()) context.output.flush();
    }
}

void runLineLoop(LineReader& input, LineContext& context, LineConverter& converter, EntryCounting counting,
                 bool interactive, ProgressMeter& progress) {
    EntriesTold told(context, progress);
    input.tellBeforeBlocks(&told);
    runLineLoop(input, context, converter, counting, interactive);
    input.tellBeforeBlocks(nullptr);
}

}  // namespace frame
