/*
 * Feeds each line read to the converter; the metered form runs the same loop with a listener on
 * the reader that passes on the entry number.
 */
#include "frame/convert/line_loop.h"

namespace frame {

namespace {

// Tells the meter the run's entry number before each block the line reader reads.
class EntriesTold final : public BlockListener {
public:
    EntriesTold(const LineContext& context, ProgressMeter& progress) : context_(context), progress_(progress) {}
    void beforeBlock() override { progress_.tell(context_.entryNumber); }

private:
    // A reference, so that each block reports the number reached by then.
    const LineContext& context_;
    ProgressMeter& progress_;
};

}  // namespace

void runLineLoop(LineReader& input, LineContext& context, LineConverter& converter, EntryCounting counting) {
    while (input.readLine()) {
        // Raised before converting: from 0, the first line is entry 1.
        if (counting == EntryCounting::perLine) ++context.entryNumber;
        converter.convertLine(context);
    }
}

void runLineLoop(LineReader& input, LineContext& context, LineConverter& converter, EntryCounting counting,
                 ProgressMeter& progress) {
    EntriesTold told(context, progress);
    input.tellBeforeBlocks(&told);
    runLineLoop(input, context, converter, counting);
    // `told` dies with this call, so the reader must drop its pointer.
    input.tellBeforeBlocks(nullptr);
}

}  // namespace frame
