/*
 * Runs the line conversion from a byte source to a sink without opening files, either on the
 * calling thread or through a batch stage; both check their buffers first, then convert, then
 * finish input before output.
 */
#include "frame/run/in_memory.h"

#include <new>

#include "frame/batches/parallel_stage.h"
#include "frame/console/console.h"
#include "frame/run/conversion.h"

namespace frame {

void convertBytes(LineConverter& converter, std::string_view input, const Options& options, ByteSink& outputSink,
                  ByteSink& consoleSink, const ChainShape& shape) {
    MemorySource source(input);
    IoChain chain(source, outputSink, shape);
    if (!chain.allocated()) throw std::bad_alloc();  // nothing in memory to convert into
    Console console(consoleSink);
    // convertOnThisThread() expects a started chain, so it is started here; convertAll() does that
    // itself when it falls back to the single loop.
    chain.start();
    convertOnThisThread(chain, console, options, converter, nullptr, false);
    chain.finishInput();
    chain.finishOutput();
}

void convertInBatches(ConverterPool& converters, ByteSource& source, const Options& options, ByteSink& outputSink,
                      ByteSink& consoleSink, const ChainShape& shape, const BatchShape& batches, bool interactive) {
    IoChain chain(source, outputSink, shape);
    // The chain's line capacity replaces the caller's, so that batches and the fallback loop work
    // to one line limit.
    BatchShape sameLines = batches;
    sameLines.lineCapacity = shape.lineCapacity;
    ParallelStage stage(converters, options, sameLines);
    if (!chain.allocated() || !stage.allocated()) throw std::bad_alloc();
    Console console(consoleSink);
    convertAll(chain, &stage, console, options, converters, nullptr, interactive);
    chain.finishInput();
    chain.finishOutput();
}

}  // namespace frame
