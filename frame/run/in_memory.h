#pragma once

#include <cstddef>
#include <string_view>

#include "frame/chain/io_chain.h"
#include "frame/convert/converter.h"
#include "frame/convert/options.h"
#include "frame/io/byte_stream.h"

namespace frame {

// The line loop over input held in memory, as in a run over files: for tests, fuzzing and
// benchmarks.

// Smaller blocks than a run over files, 16 KiB, and no threads: they change no byte of the
// result, only its cost.
inline constexpr ChainShape kInMemoryShape{.threads = false, .ringBlocks = 3, .blockSize = std::size_t{1} << 14};

// The line loop over `input` through the chain of `shape`: the converted text goes to `output`,
// the messages to `console`.
void convertBytes(LineConverter& converter, std::string_view input, const Options& options, ByteSink& output,
                  ByteSink& console, const ChainShape& shape = kInMemoryShape);

struct BatchShape;
// The line loop over `input` in batches on converting threads, as `batches` shapes them, through
// the chain of `shape`: the same bytes as convertBytes(). With `interactive`, as a run whose input
// is a pipe or terminal.
void convertInBatches(ConverterPool& converters, ByteSource& input, const Options& options, ByteSink& output,
                      ByteSink& console, const ChainShape& shape, const BatchShape& batches, bool interactive = false);

}  // namespace frame
