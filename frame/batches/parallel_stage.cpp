#include "frame/batches/parallel_stage.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>

namespace frame {

ParallelStage::ParallelStage(ConverterPool& converters, EntryCounting counting, const Options& options,
                             const BatchShape& shape)
    : ParallelStage(converters, options, shape) {
    if (counting != counting_) throw std::invalid_argument("the converters count their entries otherwise");
}

ParallelStage::ParallelStage(ConverterPool& converters, const Options& options, const BatchShape& shape)
    : converters_(converters), counting_(converters.counting()), options_(options), shape_(shape) {
    shape_.workers = std::min({shape.workers, converters.size(), kMostConverters});
    // Every converter with a batch in hand, the one the main thread fills and two more, so that
    // a converter that finishes finds its next batch waiting and the collector a batch done.
    slotCount_ = shape_.workers + 3;
    shape_.batchBytes = std::max<std::size_t>(shape_.batchBytes, 1);
    shape_.readBytes = std::max<std::size_t>(shape_.readBytes, 1);
    shape_.outputBytes = std::max<std::size_t>(shape_.outputBytes, 64);
    shape_.consoleBytes = std::max<std::size_t>(shape_.consoleBytes, 64);
    shape_.lineCapacity = std::max<std::size_t>(shape_.lineCapacity, 2);
    slotBytes_ = shape_.batchBytes + shape_.readBytes;
    roomBytes_ = shape_.outputBytes + shape_.consoleBytes;
    {
        const Board::Lock held = board_.lock();
        collecting_(held).split = shape_.outputBytes;
        collecting_(held).batchTarget = shape_.batchBytes;
    }
    if (shape_.workers == 0) return;
    // A batch's bytes with the room its converter's reader may use around them.
    const std::size_t inputRoom = 1 + slotBytes_ + SpanSource::kSpanPadding;
    memory_ = allocateCleared<char>(slotCount_ * (inputRoom + roomBytes_));
    if (!memory_) return;
    char* p = memory_.get();
    for (std::size_t i = 0; i < slotCount_; ++i) {
        Slot& s = slots_[i];
        s.bytes = p + 1;
        p += inputRoom;
        s.room = p;
        p += roomBytes_;
    }
}

ParallelStage::~ParallelStage() {
    stop();
    stopCollector();
}

bool ParallelStage::start() {
    for (std::size_t i = 0; i < shape_.workers; ++i) {
        Worker& worker = workers_[i].emplace(*this, converters_[i]);
        if (!worker.allocated()) {
            workers_[i].reset();
            break;
        }
        try {
            worker.thread = std::thread(std::ref(worker));
        } catch (const std::exception&) {  // a process or memory limit: convert with those there are
            workers_[i].reset();
            break;
        }
        workerCount_ = i + 1;
    }
    return workerCount_ > 0;
}

void ParallelStage::stop() {
    for (std::size_t i = 0; i < workerCount_; ++i) {
        const Board::Lock held = board_.lock();
        workers_[i]->push(held, kStopped);
    }
    // Every converting thread ends before any is taken apart: a thread may still wake another's
    // sleeper just after it has let the board go.
    for (std::size_t i = 0; i < workerCount_; ++i) workers_[i]->thread.join();
    for (std::size_t i = 0; i < workerCount_; ++i) workers_[i].reset();
    workerCount_ = 0;
}

ParallelStage::Result ParallelStage::convert(IoChain& chain, Console& console, bool interactive,
                                             ProgressMeter* progress) {
    chain_ = &chain;
    console_ = &console;
    progress_ = progress;
    unsettled_ = kNoBatch;
    cutShort_ = false;
    ByteSource& bytes = chain.inputBytes();
    startCollector();
    Result result;
    {
        const Board::Lock held = board_.lock();
        tellBase(held, 0, 0);
    }
    openBatch();
    decide(true);
    while (cutTurn(bytes, interactive, result)) {
    }
    endBatches(result.readError);
    collectAll();
    result.entries = lastFinal_;
    return result;
}

}  // namespace frame
