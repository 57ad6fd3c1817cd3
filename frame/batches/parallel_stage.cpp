#include "frame/batches/parallel_stage.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>

#include "frame/batches/batch_scan.h"
#include "frame/io/stop_signal.h"
#include "frame/text/search.h"
#include "frame/text/text_mode.h"

namespace frame {

namespace {
// How a batch's bytes end for its converter, as the main thread settles it.
enum : std::uint32_t {
    kUnsettled,    // not known yet: the input had nothing more ready
    kContinued,    // the next batch goes on from here, for the same converter
    kBeforeEntry,  // the next line begins an entry afresh: the converter's lines end here
    kEndOfInput,
    kCutShort,  // the run stops here, in the middle of an entry: after a failed write, or Ctrl-C
};

// Two marks that no batch's number reaches: a converter's queue told to stop, and no batch at all.
constexpr std::uint64_t kStopped = ~std::uint64_t{0};
constexpr std::uint64_t kNoBatch = ~std::uint64_t{0} - 1;
}  // namespace

ParallelStage::ParallelStage(ConverterPool& converters, EntryCounting counting, const Options& options,
                             const BatchShape& shape)
    : ParallelStage(converters, options, shape) {
    if (counting != counting_) throw std::invalid_argument("the converters count their entries otherwise");
}

ParallelStage::ParallelStage(ConverterPool& converters, const Options& options, const BatchShape& shape)
    : converters_(converters), counting_(converters.counting()), options_(options), shape_(shape) {
    shape_.workers = std::min({shape.workers, converters.size(), kMostConverters});
    // Every converter with a batch in hand, the one the main thread fills and two more, so that
    // a converter that finishes finds its next batch waiting and the writing thread a batch done.
    slotCount_ = shape_.workers + 3;
    shape_.batchBytes = std::max<std::size_t>(shape_.batchBytes, 1);
    shape_.readBytes = std::max<std::size_t>(shape_.readBytes, 1);
    shape_.outputBytes = std::max<std::size_t>(shape_.outputBytes, 64);
    shape_.consoleBytes = std::max<std::size_t>(shape_.consoleBytes, 64);
    shape_.lineCapacity = std::max<std::size_t>(shape_.lineCapacity, 2);
    slotBytes_ = shape_.batchBytes + shape_.readBytes;
    roomBytes_ = shape_.outputBytes + shape_.consoleBytes;
    split_ = shape_.outputBytes;
    batchTarget_ = shape_.batchBytes;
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
    if (chain_) stopWriter();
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

// ---- the converting threads' side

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
        std::uint32_t ending;
        {
            Board::Lock held = stage_.board_.lock();
            first = pop(held);
            if (first == kStopped) return;
            ending = stage_.slot(first).ending(held);
        }
        moveTo(first);
        assert(slot->startsAfresh);
        // A batch alone, whose entries its bytes tell, tells the next batch's first entry number
        // before it is converted, so that the next converter need not wait for it; any other run
        // of batches tells it at its end.
        bool told = false;
        if (ending == kBeforeEntry) {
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
    slot->out.published(held) = output.buffered();
    slot->console.published(held) = slot->console.filled;
}

void ParallelStage::Worker::finish(const Board::Lock& held) {
    publish(held);
    slot->finalEntry(held) = context.entryNumber;
    slot->done(held) = true;
    assert(slot->holder(held) == Holder::converter);
    slot->holder(held) = Holder::main;
    stage_.tellMain(held, seq);
}

void ParallelStage::Worker::moveTo(std::uint64_t next) {
    seq = next;
    slot = &stage_.slot(next);
    output.redirect(slot->out.data, slot->out.capacity);
}

void ParallelStage::tellMain(const Board::Lock& held, std::uint64_t seq) {
    if (watched_(held) != seq) return;
    ++changes_(held);
    Board::wake(held, mainSleeper_);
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

void ParallelStage::awaitTaken(Board::Lock& held, Worker& worker, Stream& stream) {
    stream.full(held) = true;
    tellMain(held, worker.seq);
    board_.await(held, worker.sleeper, [&] { return !stream.full(held); });
}

// The output buffer is the batch's stream itself: when it is full, all of it waits to be passed
// on. A record longer than the buffer comes from elsewhere, and goes through it in pieces.
bool ParallelStage::OutputSink::write(const char* data, std::size_t size) {
    Stream& stream = worker_.slot->out;
    if (data == stream.data) {
        Board::Lock held = stage_.board_.lock();
        stream.published(held) = size;
        stage_.awaitTaken(held, worker_, stream);
        return true;
    }
    while (size > 0) {
        const std::size_t n = std::min(size, stream.capacity);
        std::memcpy(stream.data, data, n);
        Board::Lock held = stage_.board_.lock();
        stream.published(held) = n;
        stage_.awaitTaken(held, worker_, stream);
        data += n;
        size -= n;
    }
    return true;
}

// A message is copied behind those before it; where it does not fit, they are passed on first.
// The main thread sees them when the converter publishes its batch: at its end, or here.
bool ParallelStage::ConsoleSink::write(const char* data, std::size_t size) {
    Stream& stream = worker_.slot->console;
    while (size > 0) {
        if (stream.filled == stream.capacity || (size > stream.capacity - stream.filled && stream.filled > 0)) {
            Board::Lock held = stage_.board_.lock();
            stream.published(held) = stream.filled;
            stage_.awaitTaken(held, worker_, stream);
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

// At the end of a batch's bytes: what the converter wrote for its lines goes to the main thread,
// which says how the bytes end; a batch handed on to be read on into then takes over. Once the
// batch is done its place is the main thread's again: the reader has taken what it still needs.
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
        batch.atEnd(held) = true;
        stage_.tellMain(held, worker_.seq);
        stage_.board_.await(held, worker_.sleeper, [&] { return batch.ending(held) != kUnsettled; });
        const std::uint32_t ending = batch.ending(held);
        if (ending == kContinued) {
            worker_.finish(held);
            const std::uint64_t next = worker_.pop(held);
            assert(next == worker_.seq + 1);
            worker_.moveTo(next);
            given_ = false;
            continue;
        }
        ended_ = true;
        endResult_ = ending == kEndOfInput && batch.readError(held) ? -1 : 0;
        worker_.reader.setEnding(ending == kBeforeEntry, ending == kCutShort);
        return {nullptr, endResult_};
    }
}

// ---- the main thread's side

void ParallelStage::openBatch() {
    // The place is free once its batch is retired and its output written where it stands; what
    // the other batches finish in the meantime goes on to the writing thread as it comes.
    Slot& s = slot(next_);
    passOnUntil([&](const Board::Lock& held) {
        if (next_ - oldest_ >= slotCount_) return false;
        Pieces& pieces = pieces_(held);
        pieces.awaited = pieces.written >= s.lent ? 0 : s.lent;
        return pieces.awaited == 0;
    });
    filling_ = &s;
    s.size = 0;
    // Its room, split as the batches retired so far say; the converter has it with the batch.
    s.out.data = s.room;
    s.out.capacity = split_;
    s.console.data = s.room + split_;
    s.console.capacity = roomBytes_ - split_;
    {
        const Board::Lock held = board_.lock();
        assert(s.holder(held) == Holder::main);
        s.ending(held) = kUnsettled;
        s.readError(held) = false;
        s.atEnd(held) = false;
        s.done(held) = false;
        s.finalEntry(held) = 0;
        for (Stream* stream : {&s.out, &s.console}) {
            stream->published(held) = 0;
            stream->full(held) = false;
        }
    }
    for (Stream* stream : {&s.out, &s.console}) {
        stream->filled = 0;
        stream->taken = 0;
        stream->passed = 0;
    }
    decided_ = false;
}

void ParallelStage::decide(bool fresh) {
    Slot& s = *filling_;
    s.startsAfresh = fresh;
    if (fresh) {
        s.worker = nextWorker_;
        nextWorker_ = (nextWorker_ + 1) % workerCount_;
    } else {
        s.worker = slot(next_ - 1).worker;
    }
    decided_ = true;
}

void ParallelStage::handOver(std::size_t size, std::uint32_t ending, bool readError) {
    Slot& s = *filling_;
    s.size = size;
    const std::uint64_t seq = next_++;
    // The bytes behind the batch begin the next one. They are moved there before the converter
    // has the batch, which reads it in place and writes a line's terminator behind its end.
    const char* rest = s.bytes + size;
    const std::size_t restSize = heldBytes_ - size;
    openBatch();
    std::memcpy(filling_->bytes, rest, restSize);
    heldBytes_ = restSize;
    const Board::Lock held = board_.lock();
    s.ending(held) = ending;
    s.readError(held) = readError;
    s.holder(held) = Holder::converter;
    workers_[s.worker]->push(held, seq);
}

void ParallelStage::settle(std::uint64_t seq, std::uint32_t ending, bool readError) {
    Slot& s = slot(seq);
    const Board::Lock held = board_.lock();
    s.ending(held) = ending;
    s.readError(held) = readError;
    Board::wake(held, workers_[s.worker]->sleeper);
}

// Passes on what a converter had published of a stream at the main thread's `look`, beyond what
// was passed on before (with `partly` or once the converter waits for the whole of it); when it
// waits, hands the stream back empty, once `release` has made the bytes passed on its own.
template <typename PassOn, typename Release>
bool ParallelStage::passStream(Slot& s, Stream& stream, StreamLook look, bool partly, PassOn passOnBytes,
                               Release release) {
    if (!partly && !look.full) return false;
    bool moved = false;
    if (look.published > stream.taken) {
        passOnBytes(std::string_view(stream.data + stream.taken, look.published - stream.taken));
        stream.passed += look.published - stream.taken;
        stream.taken = look.published;
        moved = true;
    }
    if (look.full) {
        release();
        stream.taken = 0;
        const Board::Lock held = board_.lock();
        stream.published(held) = 0;
        stream.full(held) = false;
        Board::wake(held, workers_[s.worker]->sleeper);
        moved = true;
    }
    return moved;
}

void ParallelStage::lend(Slot& s, std::string_view bytes) {
    if (!writer_.joinable()) {
        output_->write(bytes.data(), bytes.size());  // after a failed write it writes nothing
        const Board::Lock held = board_.lock();
        Pieces& pieces = pieces_(held);
        s.lent = lastLent_ = pieces.written = ++pieces.lent;
        return;
    }
    Board::Lock held = board_.lock();
    Pieces& pieces = pieces_(held);
    if (pieces.lent - pieces.written == kPieces) {
        pieces.awaited = pieces.lent + 1 - kPieces;
        board_.await(held, mainSleeper_, [&] { return pieces.lent - pieces.written < kPieces; });
        pieces.awaited = 0;
    }
    pieces.ring[pieces.lent % kPieces] = {bytes.data(), bytes.size()};
    s.lent = lastLent_ = ++pieces.lent;
    Board::wake(held, writerSleeper_);
}

void ParallelStage::awaitWritten(std::uint64_t ticket) {
    Board::Lock held = board_.lock();
    Pieces& pieces = pieces_(held);
    if (pieces.written >= ticket) return;
    pieces.awaited = ticket;
    board_.await(held, mainSleeper_, [&] { return pieces.written >= ticket; });
    pieces.awaited = 0;
}

// The writing thread writes the pieces in turn through the chain's output, which passes over
// everything after a failed write; the first failure ends a read of the input that waits.
void ParallelStage::writeOut() {
    bool failed = false;
    for (;;) {
        Piece piece;
        {
            Board::Lock held = board_.lock();
            Pieces& pieces = pieces_(held);
            board_.await(held, writerSleeper_, [&] { return pieces.lent != pieces.written || pieces.closing; });
            if (pieces.lent == pieces.written) return;
            piece = pieces.ring[pieces.written % kPieces];
        }
        const bool written = output_->write(piece.data, piece.size);
        {
            const Board::Lock held = board_.lock();
            Pieces& pieces = pieces_(held);
            ++pieces.written;
            if (pieces.awaited != 0 && pieces.written >= pieces.awaited) {
                ++changes_(held);
                Board::wake(held, mainSleeper_);
            }
        }
        if (!written && !failed) chain_->haltInput();
        failed |= !written;
    }
}

// Where the input may wait beyond a cancel the output is written in line, on the main thread, so
// that a failed write is known before the next read; likewise where no thread can be had.
void ParallelStage::startWriter() {
    output_ = &chain_->outputBytes();
    if (!chain_->mayStartThreads()) return;
    try {
        writer_ = std::thread([this] { writeOut(); });
    } catch (const std::exception&) {  // a process or memory limit
    }
}

// Once every piece is written, nothing of the batches' memory is written any more.
void ParallelStage::stopWriter() {
    awaitWritten(lastLent_);
    if (!writer_.joinable()) return;
    {
        const Board::Lock held = board_.lock();
        pieces_(held).closing = true;
        Board::wake(held, writerSleeper_);
    }
    writer_.join();
}

// The main thread looks at the oldest batch on the board, then passes its bytes on without it:
// the bytes published stay as they are until it hands their stream back.
bool ParallelStage::passOn() {
    bool moved = false;
    while (oldest_ < next_) {
        Slot& s = slot(oldest_);
        bool done;
        std::int64_t finalEntry;
        StreamLook out, console;
        {
            const Board::Lock held = board_.lock();
            done = s.done(held);
            finalEntry = s.finalEntry(held);
            out = {s.out.published(held), s.out.full(held)};
            console = {s.console.published(held), s.console.full(held)};
        }
        // The output goes to the writing side where it stands, in one piece a batch where it can.
        moved |= passStream(
            s, s.out, out, done || streaming_, [&](std::string_view bytes) { lend(s, bytes); },
            [&] { awaitWritten(s.lent); });
        moved |= passStream(
            s, s.console, console, true, [&](std::string_view bytes) { console_->relay(bytes); }, [] {});
        if (!done) break;
        shareRoom(s.size, s.out.passed, s.console.passed);
        lastFinal_ = finalEntry;
        if (progress_) progress_->tell(lastFinal_);
        ++oldest_;
        const Board::Lock held = board_.lock();
        watched_(held) = oldest_;
        moved = true;
    }
    return moved;
}

// The batches to come are made to fit their places' room as the one just retired used it: the
// room split between the output and the messages in proportion to what it wrote of each (a 32nd
// of the room at the least for either), and the batch as large as fills seven eighths of the room
// at the same rate. A clean run writes its output and few messages, a run of skipped lines or
// one with the echo mostly messages, and each keeps to its kind for long; where a batch writes
// more than its part, its converter waits for the main thread to pass it on, as it always may.
void ParallelStage::shareRoom(std::size_t input, std::size_t output, std::size_t console) {
    const std::size_t written = output + console;
    if (written == 0) return;
    const std::size_t least = std::max<std::size_t>(64, roomBytes_ / 32);
    split_ =
        std::clamp(static_cast<std::size_t>(std::uint64_t{roomBytes_} * output / written), least, roomBytes_ - least);
    if (input == 0) return;
    const std::uint64_t fits = std::uint64_t{roomBytes_ - roomBytes_ / 8} * input / written;
    batchTarget_ = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(fits, std::max<std::size_t>(1, shape_.batchBytes / 16), shape_.batchBytes));
}

// Nothing more can reach the file, or the run was stopped: it stops reading at the start of the
// next entry, as on one thread. After a failed write it reads on to there only while the input
// has its bytes ready and a batch's room lasts (an endless input or an idle pipe must not keep
// it); once stopped, not at all.
bool ParallelStage::endsReading(bool stopped, bool inputWaits) {
    const std::size_t cut = decided_ ? findCut({filling_->bytes, heldBytes_}, 1, converters_[0],
                                               text_mode::longestPiece(shape_.lineCapacity))
                                     : npos;
    if (cut != npos) {
        handOver(cut, kBeforeEntry);
        heldBytes_ = 0;
        return true;
    }
    if (stopped || heldBytes_ == slotBytes_ || inputWaits) {
        heldBytes_ = 0;  // the entry in progress is left as it is
        cutShort_ = true;
        return true;
    }
    return false;
}

template <typename Ready>
void ParallelStage::passOnUntil(Ready ready) {
    for (;;) {
        std::uint64_t seen;
        bool isReady;
        {
            const Board::Lock held = board_.lock();
            seen = changes_(held);
            // Looked at before passing on: what made it true was published before it, and goes now.
            isReady = ready(held);
        }
        const bool moved = passOn();
        if (isReady) return;
        if (!moved) {
            Board::Lock held = board_.lock();
            board_.await(held, mainSleeper_, [&] { return changes_(held) != seen; });
        }
    }
}

// A batch handed over where the input had nothing more is settled by how the next line begins.
void ParallelStage::settleBy(std::string_view firstLine) {
    const bool fresh = beginsAfresh(firstLine, converters_[0], text_mode::longestPiece(shape_.lineCapacity));
    settle(unsettled_, fresh ? kBeforeEntry : kContinued);
    unsettled_ = kNoBatch;
    decide(fresh);
}

// One turn of the cutting: the batch being filled handed over when full, or one read into it, then
// the batches that its bytes hold cut off it. False once the batches end here.
bool ParallelStage::cutTurn(ByteSource& bytes, bool interactive, Result& result) {
    if (const bool stopped = stopSignal() != 0; stopped || chain_->outputFailed())
        if (endsReading(stopped, interactive && bytes.wouldWait())) return false;
    if (heldBytes_ == slotBytes_) {
        // No place to end the batch in all of it: its converter reads on into the next.
        if (!decided_) settleBy({});
        handOver(heldBytes_, kContinued);
        decide(false);
        passOn();
        return true;
    }
    // A read fills the batch up to its size, so that it is cut once, a line or an entry before
    // the end; only a batch without a place to cut reads on into its room behind.
    const std::size_t room = heldBytes_ < batchTarget_ ? batchTarget_ - heldBytes_ : slotBytes_ - heldBytes_;
    const std::ptrdiff_t got = bytes.read(filling_->bytes + heldBytes_, std::min(room, shape_.readBytes));
    if (got <= 0) {
        // A read that the stop ended: the bytes held end in a line cut short, which the next turn
        // leaves out.
        if (stopSignal() != 0) return true;
        // After a failed write the writing thread ends a read that waits, and that read ends no
        // input: nothing more is read, and the entry in progress is cut short as after a stop.
        if (chain_->outputFailed()) {
            endsReading(true, true);
            return false;
        }
        result.readError = got < 0;
        return false;
    }
    const bool ended = take(static_cast<std::size_t>(got)).ended;
    cutWholeBatches();
    if (!ended && decided_ && bytes.wouldWait()) dispatchBeforeWait(interactive);
    // Every turn, so that a batch done goes to the writing thread within a read of it.
    passOn();
    return !ended;
}

// Takes the `size` bytes just read behind the ones held: those before a Ctrl-Z, and whether one ended
// the input.
text_mode::ReadBytes ParallelStage::take(std::size_t size) {
    // Nothing behind a Ctrl-Z is ever read.
    const text_mode::ReadBytes fresh = text_mode::bytesOfInput(filling_->bytes + heldBytes_, size);
    heldBytes_ += fresh.size;
    if (!decided_) {
        if (const void* lf = std::memchr(filling_->bytes, '\n', heldBytes_))
            settleBy({filling_->bytes, static_cast<std::size_t>(static_cast<const char*>(lf) - filling_->bytes) + 1});
    }
    return fresh;
}

// A full batch is cut at its last place in the second half, so that what is carried into the
// next batch is a line or an entry, not a read's worth.
void ParallelStage::cutWholeBatches() {
    while (decided_ && heldBytes_ >= batchTarget_) {
        const std::size_t cut = findLastCut({filling_->bytes, heldBytes_}, batchTarget_ / 2, converters_[0],
                                            text_mode::longestPiece(shape_.lineCapacity));
        if (cut == npos) break;
        handOver(cut, kBeforeEntry);
        decide(true);
    }
}

// The input has nothing more ready: the whole lines there are go now. With somebody at the other
// end (`interactive`), everything they make is written before the wait.
void ParallelStage::dispatchBeforeWait(bool interactive) {
    const bool everyLineFresh = converters_[0].entryMark().empty();
    if (const std::size_t cut = behindLastLineEnd({filling_->bytes, heldBytes_}); cut > 0) {
        handOver(cut, everyLineFresh ? kBeforeEntry : kUnsettled);
        if (everyLineFresh)
            decide(true);
        else
            unsettled_ = next_ - 1;
    }
    if (interactive && next_ > 0) collectBeforeWait();
}

void ParallelStage::collectBeforeWait() {
    const std::uint64_t last = next_ - 1;
    streaming_ = true;
    passOnUntil([&](const Board::Lock& held) { return oldest_ > last || (oldest_ == last && slot(last).atEnd(held)); });
    streaming_ = false;
    console_->flush();
}

// The end of the input, or of the run after a failed write of the output: the last batch handed
// over. A last line without its line end begins an entry or not; behind a read error the reader
// never hands it over, so it begins nothing and the converter before reads on into it.
void ParallelStage::endBatches(bool readError) {
    if (!decided_ && heldBytes_ > 0) {
        const void* lf = std::memchr(filling_->bytes, '\n', heldBytes_);
        if (!lf && !text_mode::lastLineArrives(readError))
            settleBy({});
        else
            settleBy({filling_->bytes,
                      lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - filling_->bytes) + 1 : heldBytes_});
    }
    // A batch that the converter before reads on into is handed over, be it empty.
    const std::uint32_t ending = cutShort_ ? kCutShort : kEndOfInput;
    if (heldBytes_ > 0 || (decided_ && !filling_->startsAfresh)) {
        handOver(heldBytes_, ending, readError);
    } else if (unsettled_ != kNoBatch) {
        settle(unsettled_, ending, readError);
    }
}

// Every batch passed on as its converter finishes it, then the converting threads ended.
void ParallelStage::collectAll() {
    passOnUntil([&](const Board::Lock&) { return oldest_ == next_; });
    stop();
    stopWriter();
}

ParallelStage::Result ParallelStage::convert(IoChain& chain, Console& console, bool interactive,
                                             ProgressMeter* progress) {
    chain_ = &chain;
    console_ = &console;
    progress_ = progress;
    unsettled_ = kNoBatch;
    cutShort_ = false;
    ByteSource& bytes = chain.inputBytes();
    startWriter();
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
