#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>

#include "frame/batches/board.h"
#include "frame/batches/place.h"
#include "frame/chain/io_chain.h"
#include "frame/console/console.h"
#include "frame/console/progress.h"
#include "frame/convert/converter.h"
#include "frame/convert/options.h"
#include "frame/io/buffer.h"
#include "frame/io/byte_stream.h"
#include "frame/io/line_input.h"
#include "frame/io/line_reader.h"
#include "frame/io/text_writer.h"
#include "frame/text/text_mode.h"

namespace frame {

// The sizes of a run's batches.
struct BatchShape {
    // Converting threads, at most kMostConverters; none: the stage is not used.
    std::size_t workers = 0;
    // A batch is handed over once it holds this many bytes of input (fewer where what its
    // converter writes would not fit its place's room, below), at the last place where it may end
    // in its second half; where there is none, once `readBytes` more have come or at the next
    // place, and where none comes in them, it is handed on to be read on into.
    //
    // Batches of 256 KiB in 6 places for 4 converting threads, against 64 KiB in 9 (bench/measure,
    // 9 rounds, 100 MB inputs on tmpfs, 15 CPUs; two paired runs, 256 KiB in 9 places against 64
    // KiB in 9, then 6 places against 9): sevrak on 1M EPD lines 1.08 times as long (within the
    // noise of the pairs), quorlin on their records 0.82, on 100k games 0.60; peak RSS 6.8, 5.2
    // and 4.4 MB. 256 KiB in 9 places took 8.8 MB with sevrak. With one place more, 7 for 4
    // threads (the batches on the board, 11-15 rounds, three runs): quorlin on records 0.93-0.94
    // times as long, also on ten times the input; sevrak 0.94-1.02, games 1.01; peak RSS 7.3 MB
    // (sevrak) and 5.5 (records), where 6.7 and 5.2.
    std::size_t batchBytes = std::size_t{1} << 18;
    // The most bytes taken from the input at a time, and the room behind a batch for a place to
    // cut it: a line of the 1999-character cut and more than a game.
    std::size_t readBytes = std::size_t{1} << 14;
    // A place's room for what its batch's converter writes: its output, in its file form, and its
    // messages, together. The first batches split it as these two say; every batch retired then
    // splits it for those to come as it used it, and makes them as large as fills seven eighths
    // of it (sevrak's records are 1.6 times as long as their lines; with the echo, 3.4 times their
    // length goes out; a run whose every line is skipped writes messages of 3.8).
    //
    // Every page of the batches' memory is written when it is had, so that it is all resident from
    // the start; the run's peak RSS must stay within 8 MiB. Room for three times a batch's
    // messages and 2.5 times its output apart took 14.8 MB on every run. Against that build
    // (bench/measure, 21 rounds, paired in turn, medians of the ratios, 100 MB inputs on tmpfs,
    // 15 CPUs; sevrak on 1M EPD lines, with the echo V, on 1M lines of 20 bytes each skipped with
    // a message; quorlin on their records and on 100k games), with 7 places as before:
    // - batches of 256 KiB, reads of 16 KiB, one room of 384 KiB (kept): 0.97-1.04, 0.95-0.96,
    //   0.96-0.98, 1.07-1.11 and 0.98 times as long (in the order above; two runs, and two more
    //   of the same shape beside the others below: 0.98-1.02, 0.97-0.98, 0.98-0.99, 1.13-1.15,
    //   0.98-0.99); peak RSS 7.1-7.3 MiB on all five;
    // - the same in 6 places, reads of 32 KiB, a room of 448 KiB: 0.99-1.00, 0.99-1.02,
    //   0.94-0.97, 1.10-1.15, 0.92-0.99 (three runs); 7.3-7.4 MiB;
    // - that room split as it was used, but every batch of 256 KiB: 1.01, 1.03, 0.94, 2.42 (the
    //   echo) and 1.60 (the skipped lines);
    // - batches of 128 KiB, reads of 32 KiB, one room of 512 KiB, which fits a batch's echo, so
    //   that no batch is made smaller: 0.99-1.05, 1.02-1.22, 1.09-1.33, 0.92-1.06, 0.83-0.85
    //   (three runs); 7.5-7.6 MiB;
    // - rooms apart, scaled to batches of 128 KiB: 0.96, 1.11, 1.30, 1.02, 0.99 in 7 places, but
    //   8.9-9.0 MiB; 0.96, 1.17, 1.37, 0.98, 0.99 in 6 places, 8.0-8.1 MiB; with a console room of
    //   the batch's size (7 places, 7.1-7.3 MiB) 0.97, 1.03-1.05, 1.10-1.16, 1.74-1.97 and
    //   1.83-2.07, its messages passed on in parts.
    std::size_t outputBytes = std::size_t{1} << 18;
    std::size_t consoleBytes = std::size_t{1} << 17;
    // The line buffer of each converting thread's reader, which reads its batches in place.
    std::size_t lineCapacity = LineReader::kLineCapacity;
};

// Conversion on several cores. The main thread takes the input's bytes in batches that begin
// where the line reader begins a line, and hands each to a converting thread, whose own line
// reader splits it and whose own converter converts its lines; what each batch's converter wrote
// to the output and the console is passed on by one collector strictly in input order (the
// output written where it stands), so that every byte is the one-thread run's. The main thread
// only reads, cuts and hands over.
//
// A batch ends in front of a line that begins an entry whatever its converter was doing (for
// sevrak, any line): the next batch's converter starts there afresh, and the converter of the
// batch before hears at its end that its lines end in front of an entry. Where no such place
// comes soon enough, the next batch is handed on to the same converter, which reads on into it as
// if the bytes had never been cut. A fresh batch's first entry number is told by the converter of
// the batches before it: counted from its bytes before it converts them where they tell it, after
// converting them where they do not (a line longer than the reader takes whole, a line that may
// begin an entry or not, a run of batches read on into).
//
// A batch also ends where the input has nothing more ready (a pipe, a terminal): its lines are
// converted and, for an interactive input, their text written before the main thread waits for
// more.
//
// Each place goes from the main thread to one converter, then to the collector and back, as its
// one state on the board says (place.h, with why none of them can wait for ever); the board
// (board.h) guards every field that the threads hand each other. Nothing is allocated once the
// threads run.
class ParallelStage {
public:
    ParallelStage(ConverterPool& converters, const Options& options, const BatchShape& shape);
    // The same for a caller that names the converters' counting as well: it must be their own
    // (std::invalid_argument otherwise).
    ParallelStage(ConverterPool& converters, EntryCounting counting, const Options& options, const BatchShape& shape);
    ~ParallelStage();
    ParallelStage(const ParallelStage&) = delete;
    ParallelStage& operator=(const ParallelStage&) = delete;

    // False when the batches' memory could not be had: then the stage may not be used.
    bool allocated() const { return memory_ != nullptr; }
    // Starts the converting threads; false when not one could be had, and then the run converts
    // on its own thread. Only an allocated stage may be started.
    bool start();

    struct Result {
        std::int64_t entries = 0;
        bool readError = false;
    };
    // Converts the input of the started `chain`, in batches on the converting threads, until it
    // ends or a write of the output has failed: the output goes to the chain's writing side, the
    // messages to `console`. With `interactive`, everything the lines there are make is written
    // whenever the input has to be waited for.
    // A `progress` meter is told the entry number as each batch is passed on.
    Result convert(IoChain& chain, Console& console, bool interactive, ProgressMeter* progress = nullptr);

private:
    static constexpr std::size_t kMostSlots = kMostConverters + 3;

    using Ending = BatchPlace::Ending;
    using Phase = BatchPlace::Phase;
    using Stream = BatchPlace::Stream;
    // How a batch's bytes end, in the cutting's words.
    static constexpr Ending kUnsettled = Ending::unsettled;
    static constexpr Ending kContinued = Ending::continued;
    static constexpr Ending kBeforeEntry = Ending::beforeEntry;
    static constexpr Ending kEndOfInput = Ending::endOfInput;
    static constexpr Ending kCutShort = Ending::cutShort;
    // Two marks that no batch's number reaches: a converter's queue told to stop, and no batch at all.
    static constexpr std::uint64_t kStopped = ~std::uint64_t{0};
    static constexpr std::uint64_t kNoBatch = ~std::uint64_t{0} - 1;

    // One batch's place, and the state that says whose it is (place.h).
    struct alignas(128) Slot : BatchPlace {};

    class Worker;

    // The converter side's sinks: the output's buffer is the batch's stream itself; the console's
    // messages are copied into the batch's console stream.
    class OutputSink final : public ByteSink {
    public:
        OutputSink(ParallelStage& stage, Worker& worker) : stage_(stage), worker_(worker) {}
        bool write(const char* data, std::size_t size) override;

    private:
        ParallelStage& stage_;
        Worker& worker_;
    };
    class ConsoleSink final : public ByteSink {
    public:
        ConsoleSink(ParallelStage& stage, Worker& worker) : stage_(stage), worker_(worker) {}
        bool write(const char* data, std::size_t size) override;

    private:
        ParallelStage& stage_;
        Worker& worker_;
    };

    // A converter's bytes, where they lie: those of its batch and of every batch handed on to be
    // read on into.
    class BatchSource final : public SpanSource {
    public:
        BatchSource(ParallelStage& stage, Worker& worker) : stage_(stage), worker_(worker) {}
        Span nextSpan() override;
        void begin();

    private:
        ParallelStage& stage_;
        Worker& worker_;
        bool given_ = false;  // the batch's bytes are the reader's
        bool ended_ = false;
        std::ptrdiff_t endResult_ = 0;
    };

    // The batches of one converter, handed over in input order by the main thread.
    struct Queue {
        std::uint64_t seqs[kMostSlots] = {};
        std::uint64_t pushed = 0;
        std::uint64_t popped = 0;
    };

    class alignas(128) Worker {
    public:
        Worker(ParallelStage& stage, LineConverter& own);
        bool allocated() const { return reader.allocated(); }
        void operator()();

        void push(const Board::Lock& held, std::uint64_t seq);
        std::uint64_t pop(Board::Lock& held);

        LineConverter& converter;
        Board::Sleeper sleeper;
        Guarded<Queue> queue;
        Guarded<std::uint64_t> awaitsBase;   // the batch whose first entry number it waits for, or none
        alignas(128) std::uint64_t seq = 0;  // the converting thread's, from here on: the batch being converted
        Slot* slot = nullptr;
        OutputSink outputSink;
        ConsoleSink consoleSink;
        TextWriter output;
        Console console;
        BatchSource source;
        LineReader reader;
        LineContext context;
        std::thread thread;

        // Everything written for the batch so far is the collector's to pass on.
        void publish(const Board::Lock& held);
        // The batch is converted: the collector passes the rest on and frees its place.
        void finish(const Board::Lock& held);
        // The converter goes on in the batch `next`.
        void moveTo(std::uint64_t next);

    private:
        ParallelStage& stage_;
    };

    // The entry number in front of a batch that begins afresh, told by the converter of the run of
    // batches before it (by the main thread for the first): it counts the entries of its batch
    // from the bytes, or converts them. Kept apart from the batches, whose places are used again
    // once written, and twice as many, so that a number is read before its place is told again.
    struct Base {
        std::int64_t entryNumber = 0;
        std::uint64_t tag = 0;  // the batch's number + 1, once told
    };
    static constexpr std::size_t kBases = 2 * kMostSlots;
    void tellBase(const Board::Lock& held, std::uint64_t seq, std::int64_t entryNumber);
    std::int64_t awaitBase(Worker& worker, std::uint64_t seq);

    // The collector: it retires the batches in input order, writes their output through the
    // chain's writing side where it stands, relays their messages to the console and tells the
    // progress line, so that a batch is written as soon as it is done. It runs on a thread of its
    // own, or in line on the main thread (collectsInLine_): where the input may wait where no
    // cancel reaches, so that a failed write must be known before the next read; and where no
    // thread can be had. A progress meter then counts the bytes the main thread reads and draws
    // its line only as the collector tells it, so that the console is the collector's alone.
    struct Collecting {
        std::uint64_t oldest = 0;               // the batch it retires next
        std::uint64_t changes = 0;              // counts the changes on the board that it may wait for
        std::uint64_t flushThrough = kNoBatch;  // the main thread waits for the batches up to this one
        std::uint64_t flushed = kNoBatch;       // the last batch written for such a wait
        std::size_t batchTarget = 0;            // the size of the batches to come, for the main thread
        std::size_t split = 0;                  // the output's part of their room
        bool writing = false;                   // in a write of the output, which may wait for the file's reader
        bool closing = false;
    };
    void collectOut();
    void startCollector();
    void stopCollector();
    // One look at the oldest batches: passes on what they have ready and retires those converted;
    // true when anything moved. Never waits.
    bool collectStep();
    // Passes on one stream of the oldest batch beyond what it passed before: all that is ready
    // with `partly`, else only once the converter waits for room, which it then hands back.
    void writeOutput(const char* data, std::size_t size);
    bool passStream(Slot& s, Stream& stream, std::size_t ready, bool full, bool partly, bool output);
    void retire(Slot& s, std::int64_t finalEntry);
    // Sizes the batches to come, and splits their room, by what a batch of `input` bytes wrote.
    void shareRoom(Collecting& collecting, std::size_t input, std::size_t output, std::size_t console);
    // The collecting thread, or the main thread collecting in line, is to look again at `seq`.
    void tellCollector(const Board::Lock& held, std::uint64_t seq);
    // On the main thread: until `ready` (which looks at the board) holds; collecting in line
    // meanwhile where nobody else collects.
    template <typename Ready>
    void waitUntil(Ready ready);
    // Each turn of the cutting, in line only: what the batches made goes out within a read of it.
    void collectInLine() {
        if (collectsInLine_) collectStep();
    }

    Slot& slot(std::uint64_t seq) { return slots_[seq % slotCount_]; }
    // Waits in the state `waiting` until the collector has passed on all of the stream it names.
    void awaitTaken(Board::Lock& held, Worker& worker, Phase waiting);

    // The main thread's side.
    void openBatch();
    // Decides what the batch being filled is: a fresh start for the next converter in turn, or
    // the bytes that the converter of the batch before reads on into.
    void decide(bool fresh);
    // Hands the first `size` bytes of the batch being filled over, with how they end, and goes on
    // with the rest in a new one.
    void handOver(std::size_t size, Ending ending, bool readError = false);
    void settle(std::uint64_t seq, Ending ending, bool readError = false);
    // After a failed write or a stop: true when the batches end here, the last one handed over.
    bool endsReading(bool stopped, bool inputWaits);
    void stop();
    // The steps of convert(): cutting the input into batches, dispatching them, collecting what
    // their converters made.
    bool cutTurn(ByteSource& bytes, bool interactive, Result& result);
    text_mode::ReadBytes take(std::size_t size);
    void settleBy(std::string_view firstLine);
    void cutWholeBatches();
    void dispatchBeforeWait(bool interactive);
    void collectBeforeWait();
    void endBatches(bool readError);
    void collectAll();

    ConverterPool& converters_;
    EntryCounting counting_;
    const Options& options_;
    BatchShape shape_;
    std::size_t slotCount_;
    std::size_t slotBytes_;
    std::size_t roomBytes_;  // a place's room for its output and its messages
    Buffer<char> memory_;
    Slot slots_[kMostSlots];
    std::optional<Worker> workers_[kMostConverters];
    std::size_t workerCount_ = 0;

    // Where the threads meet.
    Board board_;
    Guarded<Base> bases_[kBases];
    Guarded<Collecting> collecting_;
    Board::Sleeper mainSleeper_;
    Board::Sleeper collectorSleeper_;
    std::thread collector_;

    // The collector's, set before it starts.
    ByteSink* output_ = nullptr;  // the chain's output, in line
    Console* console_ = nullptr;
    ProgressMeter* progress_ = nullptr;
    bool collectsInLine_ = true;
    alignas(128) std::int64_t lastFinal_ = 0;  // the entry number at the end of the last batch retired

    // The main thread's.
    alignas(128) std::uint64_t next_ = 0;  // the batch it fills next
    Slot* filling_ = nullptr;              // its place
    std::size_t heldBytes_ = 0;            // the bytes it holds
    std::size_t batchTarget_ = 0;          // the size of the batches to come, as the collector told it
    std::size_t split_ = 0;                // the output's part of their room, likewise
    bool decided_ = false;                 // whether it begins afresh is known
    // A batch handed over whose ending waits for how the next line begins; ~0 for none.
    std::uint64_t unsettled_ = ~std::uint64_t{0};
    std::size_t nextWorker_ = 0;
    IoChain* chain_ = nullptr;
    bool cutShort_ = false;  // the batches end in the middle of an entry, where the run stopped
};

template <typename Ready>
void ParallelStage::waitUntil(Ready ready) {
    for (;;) {
        std::uint64_t seen;
        {
            const Board::Lock held = board_.lock();
            if (ready(held)) return;
            seen = collecting_(held).changes;
        }
        if (collectsInLine_ && collectStep()) continue;
        Board::Lock held = board_.lock();
        board_.await(held, mainSleeper_, [&] { return collecting_(held).changes != seen; });
    }
}

}  // namespace frame
