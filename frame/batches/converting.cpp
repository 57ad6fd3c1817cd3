#include "frame/batches/parallel_stage.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "frame/batches/batch_scan.h"
#include "frame/text/text_mode.h"

namespace frame {

// The converting threads: each converts the batches handed to it, in input order, and writes what
// they make into its batch's room for the collector to pass on.

ParallelStage::Worker::Worker(ParallelStage& stage, LineConverter& own)
    : converter(own),
      awaitsBase(kNoBatch),
      outputSink(stage, *this),
      consoleSink(stage, *this),
      output(outputSink, nullptr, 0),
      console(consoleSink),
      source(stage, *this),
      reader(source, stage.shape_.lineCapacity, stage.slotBytes_),
      context{reader, output, console, stage.options_},
      stage_(stage) {}

void ParallelStage::Worker::push(const Board::Lock& held, std::uint64_t s) {
    Queue& q = queue(held);
    q.seqs[q.pushed++ % kMostSlots] = s;
    Board::wake(held, sleeper);
}

std::uint64_t ParallelStage::Worker::pop(Board::Lock& held) {
    Queue& q = queue(held);
    stage_.board_.await(held, sleeper, [&] { return q.pushed != q.popped; });
    return q.seqs[q.popped++ % kMostSlots];
}

void ParallelStage::Worker::operator()() {
    const bool perLine = stage_.counting_ == EntryCounting::perLine;
    for (;;) {
        std::uint64_t first;
        Ending ending;
        {
            Board::Lock held = stage_.board_.lock();
            first = pop(held);
            if (first == kStopped) return;
            ending = stage_.slot(first).state(held).ending;
        }
        moveTo(first);
        assert(slot->startsAfresh);
        // A batch alone, whose entries its bytes tell, tells the next batch's first entry number
        // before it is converted, so that the next converter need not wait for it; any other run
        // of batches tells it at its end.
        bool told = false;
        if (ending == Ending::beforeEntry) {
            const EntryCount entries =
                countEntries({slot->bytes, slot->size}, converter, text_mode::longestPiece(stage_.shape_.lineCapacity));
            context.entryNumber = stage_.awaitBase(*this, first);
            if (entries.exact) {
                const Board::Lock held = stage_.board_.lock();
                stage_.tellBase(held, first + 1, context.entryNumber + entries.entries);
                told = true;
            }
        } else {
            context.entryNumber = stage_.awaitBase(*this, first);
        }
        source.begin();
        reader.restart();
        while (reader.readLine()) {
            if (perLine) ++context.entryNumber;
            converter.convertLine(context);
        }
        console.flush();
        const Board::Lock held = stage_.board_.lock();
        if (!told) stage_.tellBase(held, seq + 1, context.entryNumber);
        finish(held);
    }
}

void ParallelStage::Worker::publish(const Board::Lock& held) {
    BatchPlace::State& state = slot->state(held);
    state.outReady = output.buffered();
    state.consoleReady = slot->console.filled;
}

void ParallelStage::Worker::finish(const Board::Lock& held) {
    publish(held);
    slot->state(held).finalEntry = context.entryNumber;
    slot->move(held, Phase::converting, Phase::converted);
    stage_.tellCollector(held, seq);
}

void ParallelStage::Worker::moveTo(std::uint64_t next) {
    seq = next;
    slot = &stage_.slot(next);
    output.redirect(slot->out.data, slot->out.capacity);
}

void ParallelStage::tellBase(const Board::Lock& held, std::uint64_t seq, std::int64_t entryNumber) {
    bases_[seq % kBases](held) = {entryNumber, seq + 1};
    for (std::size_t i = 0; i < workerCount_; ++i)
        if (workers_[i]->awaitsBase(held) == seq) Board::wake(held, workers_[i]->sleeper);
}

std::int64_t ParallelStage::awaitBase(Worker& worker, std::uint64_t seq) {
    Board::Lock held = board_.lock();
    const Base& base = bases_[seq % kBases](held);
    worker.awaitsBase(held) = seq;
    board_.await(held, worker.sleeper, [&] { return base.tag == seq + 1; });
    worker.awaitsBase(held) = kNoBatch;
    return base.entryNumber;
}

void ParallelStage::awaitTaken(Board::Lock& held, Worker& worker, Phase waiting) {
    Slot& s = *worker.slot;
    s.move(held, Phase::converting, waiting);
    tellCollector(held, worker.seq);
    board_.await(held, worker.sleeper, [&] { return s.phase(held) != waiting; });
}

// The output buffer is the batch's stream itself: when it is full, all of it waits to be passed
// on. A record longer than the buffer comes from elsewhere, and goes through it in pieces.
bool ParallelStage::OutputSink::write(const char* data, std::size_t size) {
    Stream& stream = worker_.slot->out;
    if (data == stream.data) {
        Board::Lock held = stage_.board_.lock();
        worker_.slot->state(held).outReady = size;
        stage_.awaitTaken(held, worker_, Phase::outputFull);
        return true;
    }
    while (size > 0) {
        const std::size_t n = std::min(size, stream.capacity);
        std::memcpy(stream.data, data, n);
        Board::Lock held = stage_.board_.lock();
        worker_.slot->state(held).outReady = n;
        stage_.awaitTaken(held, worker_, Phase::outputFull);
        data += n;
        size -= n;
    }
    return true;
}

// A message is copied behind those before it; where it does not fit, they are passed on first.
// The collector sees them when the converter publishes its batch: at its end, or here.
bool ParallelStage::ConsoleSink::write(const char* data, std::size_t size) {
    Stream& stream = worker_.slot->console;
    while (size > 0) {
        if (stream.filled == stream.capacity || (size > stream.capacity - stream.filled && stream.filled > 0)) {
            Board::Lock held = stage_.board_.lock();
            worker_.slot->state(held).consoleReady = stream.filled;
            stage_.awaitTaken(held, worker_, Phase::consoleFull);
            stream.filled = 0;
        }
        const std::size_t n = std::min(size, stream.capacity - stream.filled);
        std::memcpy(stream.data + stream.filled, data, n);
        stream.filled += n;
        data += n;
        size -= n;
    }
    return true;
}

void ParallelStage::BatchSource::begin() {
    given_ = false;
    ended_ = false;
    endResult_ = 0;
}

// At the end of a batch's bytes: what the converter wrote for its lines is made ready for the
// collector, and the main thread says how the bytes end, where it had not yet; a batch handed on
// to be read on into then takes over. Once the batch is converted its place is the collector's:
// the reader has taken what it still needs.
SpanSource::Span ParallelStage::BatchSource::nextSpan() {
    for (;;) {
        Slot& batch = *worker_.slot;
        if (!given_) {
            given_ = true;
            if (batch.size > 0) return {batch.bytes, static_cast<std::ptrdiff_t>(batch.size)};
        }
        if (ended_) return {nullptr, endResult_};
        worker_.console.flush();
        Board::Lock held = stage_.board_.lock();
        worker_.publish(held);
        const BatchPlace::State& state = batch.state(held);
        if (state.ending == Ending::unsettled) {
            // What its lines made so far goes out while the converter waits, for an interactive input.
            batch.move(held, Phase::converting, Phase::atEnd);
            stage_.tellCollector(held, worker_.seq);
            stage_.board_.await(held, worker_.sleeper, [&] { return state.ending != Ending::unsettled; });
            batch.move(held, Phase::atEnd, Phase::converting);
        }
        const Ending ending = state.ending;
        if (ending == Ending::continued) {
            worker_.finish(held);
            const std::uint64_t next = worker_.pop(held);
            assert(next == worker_.seq + 1);
            worker_.moveTo(next);
            given_ = false;
            continue;
        }
        ended_ = true;
        endResult_ = ending == Ending::endOfInput && state.readError ? -1 : 0;
        worker_.reader.setEnding(ending == Ending::beforeEntry, ending == Ending::cutShort);
        return {nullptr, endResult_};
    }
}

}  // namespace frame
