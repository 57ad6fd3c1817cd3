#pragma once

#include <cstdint>

#include "frame/batches/parallel_stage.h"
#include "frame/chain/io_chain.h"
#include "frame/console/console.h"
#include "frame/console/progress.h"
#include "frame/convert/converter.h"
#include "frame/convert/options.h"

namespace frame {

// The conversion of every line of a chain, as a run over files and a run in memory both make it.

// What the line loop came to.
struct Converted {
    std::int64_t entries;
    bool readError;
};

// The line loop on this thread over the started chain, for the entry number at the end; with a
// `progress`, the loop tells the meter the entry number as it goes, once a block.
std::int64_t convertOnThisThread(IoChain& chain, Console& console, const Options& options, LineConverter& converter,
                                 ProgressMeter* progress, bool interactive);

// The chain started and every line converted: in batches on the converting threads where the
// stage has them, otherwise on this thread.
Converted convertAll(IoChain& chain, ParallelStage* stage, Console& console, const Options& options,
                     ConverterPool& converters, ProgressMeter* progress, bool interactive);

}  // namespace frame
