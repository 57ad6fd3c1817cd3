#include "frame/run/conversion.h"

#include "frame/convert/line_loop.h"

namespace frame {

namespace {

// Two functions, so that the one without a meter is what it would be without progress at all:
// once the line context's address is handed out, the compiler keeps its fields in memory across
// every read of a line, some instructions a line.
template <bool watched>
std::int64_t convertLines(IoChain& chain, Console& console, const Options& options, LineConverter& converter,
                          ProgressMeter* progress, bool interactive) {
    LineContext context{chain.input(), chain.output(), console, options};
    if (interactive) chain.writeBeforeWaits();
    if constexpr (watched)
        runLineLoop(chain.input(), context, converter, converter.counting(), *progress);
    else
        runLineLoop(chain.input(), context, converter, converter.counting());
    return context.entryNumber;
}

}  // namespace

std::int64_t convertOnThisThread(IoChain& chain, Console& console, const Options& options, LineConverter& converter,
                                 ProgressMeter* progress, bool interactive) {
    return progress ? convertLines<true>(chain, console, options, converter, progress, interactive)
                    : convertLines<false>(chain, console, options, converter, nullptr, interactive);
}

Converted convertAll(IoChain& chain, ParallelStage* stage, Console& console, const Options& options,
                     ConverterPool& converters, ProgressMeter* progress, bool interactive) {
    // The batches take the input's bytes in line, on this thread, straight into their own memory
    // (a reading thread beside them would only add a copy of every byte), and their collector
    // writes their output from where it stands, on a thread of its own: the chain starts no thread.
    if (stage && stage->start()) {
        const ParallelStage::Result result = stage->convert(chain, console, interactive, progress);
        return {result.entries, result.readError};
    }
    chain.start();
    const std::int64_t entries = convertOnThisThread(chain, console, options, converters[0], progress, interactive);
    return {entries, chain.input().readError()};
}

}  // namespace frame
