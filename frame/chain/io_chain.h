#pragma once

#include <cstddef>

#include "frame/chain/pipelined_io.h"
#include "frame/console/progress.h"
#include "frame/io/byte_order_mark.h"
#include "frame/io/byte_stream.h"
#include "frame/io/line_reader.h"
#include "frame/io/run_stop.h"
#include "frame/io/text_writer.h"

namespace frame {

// What a run's I/O chain is made of: with threads, the reading and writing stages and their
// rings; the sizes of its blocks and of the line buffer.
struct ChainShape {
    bool threads = false;
    std::size_t ringBlocks = 3;
    std::size_t blockSize = kBlockSize;  // the reader's block, the output buffer, each ring block
    std::size_t lineCapacity = LineReader::kLineCapacity;
};

// The stages between a run's two files, in the order the bytes pass them:
//
//   source -> read-ahead [-> progress] -> byte-order-mark skip -> line reader   (the converter's lines)
//   (the converter's text) text writer -> write-behind -> sink
//
// The read-ahead and write-behind run threads only where the shape asks for them; otherwise
// they pass the bytes on in line. The progress stage is there only with a meter, which is the
// stage: it counts the bytes as the converting thread takes them, behind the read-ahead, so it
// needs no lock (the batches' main thread only counts them, into an atomic, for their collector
// to draw); without one the bytes go from the read-ahead straight on. The meter is the
// caller's, so that a chain without one is laid out in memory as it would be without progress.
//
// Everything a run cannot do without is allocated when the chain is made, and no thread runs and
// no byte moves until start(): a run makes its chain before it opens the output, so that a run
// without the memory it needs leaves the output as it was. The threads' rings, which a run can do
// without, are made by start(); where they cannot be had, the chain works in line, the same bytes.
class IoChain {
public:
    IoChain(ByteSource& source, ByteSink& sink, const ChainShape& shape, ProgressMeter* progress = nullptr);
    // False when the memory that a run cannot do without could not be had: then the chain may
    // not be started or used.
    bool allocated() const { return reader_.allocated() && writer_.allocated(); }
    // The shutdown, in the one right order: the reading thread is stopped first (the input may be
    // endless, or wait on a pipe), then the written bytes go out and the writing thread ends.
    ~IoChain();
    IoChain(const IoChain&) = delete;
    IoChain& operator=(const IoChain&) = delete;

    // Starts the reading and writing threads, where the chain has stages for them; a side whose
    // thread cannot be had works in line, with the same bytes.
    void start();
    // Nothing to start for a caller that takes the input's bytes itself (inputBytes()) and writes
    // the output's (outputBytes()) on threads of its own: both sides then pass their bytes in line.

    LineReader& input() { return reader_; }
    // For an input that somebody writes as the run goes (a pipe, a terminal): whatever the output
    // holds is written whenever the line reader is about to wait for the input.
    void writeBeforeWaits() { reader_.writeBeforeWaiting(&writer_); }
    // The run's stop: its signal, or a write of the output that has failed, on this thread or
    // the writing one (which also ends a read of the input that waits).
    RunStop& stop() { return stop_; }
    // The output's bytes in their file form, written in line behind what the text writer holds
    // (flushed first): for a caller that writes them from a thread of its own, the one writer
    // while it does. A failed write there is the chain's, as stop() and finishOutput() say.
    ByteSink& outputBytes() {
        writer_.flush();
        return behind_;
    }
    // The bytes the line reader takes its lines from, for a reader of the caller's instead.
    ByteSource& inputBytes() { return markSkip_; }
    TextWriter& output() { return writer_; }

    // Ends the reading side: afterwards nothing reads the source any more, and it may be closed.
    void finishInput();
    // Writes out what the output holds and ends the writing side; false when a byte of the
    // output did not reach the sink. Afterwards the sink may be closed.
    bool finishOutput();

    // False where the source may wait where no cancel reaches: a write that fails on a thread of
    // its own could not end a read that waits, so every write must then be made in line.
    bool mayStartThreads() const;

private:
    bool threads_;
    RunStop stop_;
    ReadAhead ahead_;
    ByteOrderMarkSkip markSkip_;
    LineReader reader_;
    WriteBehind behind_;
    TextWriter writer_;
    bool outputFinished_ = false;
    bool written_ = true;
};

}  // namespace frame
