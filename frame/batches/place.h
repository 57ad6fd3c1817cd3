#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "frame/batches/board.h"

namespace frame {

// A batch's place: its bytes of input and the room where its converter writes what it makes.
// Three threads use it in turn, and which one may touch what is told by one state on the board:
//
//   free --main: openBatch--> filling --main: handOver--> converting --converter: finish--> converted
//     ^                                                    |      ^                            |
//     |                                     converter waits|      |collector took it all /     |
//     |                                 for room or ending v      |main settled the ending     |
//     |                                   outputFull, consoleFull, atEnd                       |
//     +----------------------------------- collector: retire ----------------------------------+
//
// - free: retired, its output written; the main thread's to fill next.
// - filling: the main thread reads into its bytes and sets its size, converter and room.
// - converting: its converter's; the collector may pass on what it has made ready so far.
// - outputFull, consoleFull: the converter waits until the collector has passed on all of that
//   stream and handed it back empty (converting again).
// - atEnd: the converter has had every line and waits for the main thread to say how they end
//   (the input had nothing more ready); it goes on converting once told.
// - converted: the converter has written all it will; the collector writes what is left, relays
//   its messages, tells the progress line its last entry number and frees the place.
//
// Only the thread whose turn the state says touches the place's plain fields of that turn: the
// main thread `bytes`, `size`, `worker`, `startsAfresh` and the streams' parts while filling; the
// converter the bytes and what it writes while converting; the collector the streams' `taken` and
// `passed`. Every change of state goes through move() (the type lets nothing else set it), which
// checks in every build that the place is in the state that the mover's turn needs, and ends the
// process where it is not: a second owner would write bytes that the first still reads.
//
// Why the batches cannot deadlock: every wait is for an older batch or for a thread that never
// waits for a newer one. The collector waits for nothing but a change on the board. The oldest
// batch's converter waits only for (a) its first entry number, told by the batch before, which is
// retired; (b) room, which the collector hands back, the oldest being the one it passes on; (c)
// how its bytes end, which the main thread tells as the next line comes or at the end of the
// input, without waiting for any batch first; (d) its batch, already handed over. The main thread
// waits for the place of the batch as many places before the one it fills, never the last one
// handed over (the only one that may wait for it), and for the collector to have written, or to
// be writing, what the batches up to the last one made, which needs nothing of the main thread.
// A converter of a newer batch waits for older ones only, so each batch is retired in turn.
//
// The hand-offs that remain, all on the one board: the converters' queues (the batches each one
// takes, in input order, so that a converter never looks through the places); this state a place;
// the entry numbers in front of the batches (kept apart from the places, which are used again
// before a number may have been read); and the collector's own state (the oldest batch, a change
// count it sleeps on, the interactive flush asked for, and the sizes it tells the main thread).
class BatchPlace {
public:
    enum class Phase : std::uint8_t { free, filling, converting, outputFull, consoleFull, atEnd, converted };
    // How a batch's bytes end for its converter, as the main thread settles it.
    enum class Ending : std::uint8_t {
        unsettled,    // not known yet: the input had nothing more ready
        continued,    // the next batch goes on from here, for the same converter
        beforeEntry,  // the next line begins an entry afresh: the converter's lines end here
        endOfInput,
        cutShort,  // the run stops here, in the middle of an entry: after a failed write, or Ctrl-C
    };

    // What a converter writes for the collector to pass on, in its file form (line ends as CR
    // LF): its part of the place's room, set by the main thread while it fills the place.
    struct Stream {
        char* data = nullptr;
        std::size_t capacity = 0;
        std::size_t filled = 0;  // the converter's: the console's bytes written from data[0] on
        std::size_t taken = 0;   // the collector's: bytes passed on from data[0] on
        std::size_t passed = 0;  // the collector's: bytes passed on for the batch in all
    };

    // The state's own part, which only move() sets: read anywhere, written nowhere else.
    class PhaseMark {
    public:
        PhaseMark() = default;
        PhaseMark(const PhaseMark&) = default;  // a look at the state, kept
        PhaseMark& operator=(const PhaseMark&) = delete;
        operator Phase() const { return value_; }

    private:
        friend class BatchPlace;
        Phase value_ = Phase::free;
    };

    // Everything the threads hand each other about the place, in one field.
    struct State {
        PhaseMark phase;
        Ending ending = Ending::unsettled;  // the main thread's word
        bool readError = false;             // the input ended with a read error behind these bytes
        std::size_t outReady = 0;           // bytes of the output ready from data[0] on
        std::size_t consoleReady = 0;       // bytes of the messages ready from data[0] on
        std::int64_t finalEntry = 0;        // the entry number at the batch's end, once converted
    };

    State& state(const Board::Lock& held) { return state_(held); }
    Phase phase(const Board::Lock& held) const { return state_(held).phase; }
    // The one way a place changes hands.
    void move(const Board::Lock& held, Phase from, Phase to) {
        State& s = state_(held);
        if (s.phase != from) misused(s.phase, from);
        s.phase.value_ = to;
    }
    // The main thread takes a free place to fill, as it was never used.
    void open(const Board::Lock& held) {
        move(held, Phase::free, Phase::filling);
        State& s = state_(held);
        s.ending = Ending::unsettled;
        s.readError = false;
        s.outReady = 0;
        s.consoleReady = 0;
        s.finalEntry = 0;
    }

    char* bytes = nullptr;
    char* room = nullptr;  // where its output's and its messages' streams lie, split for each batch
    // Set by the main thread while filling, read by its converter after.
    std::size_t size = 0;
    std::size_t worker = 0;
    bool startsAfresh = true;  // begins afresh, with the entry number told for it
    Stream out;
    Stream console;

private:
    [[noreturn]] static void misused(Phase found, Phase expected) {
        std::fprintf(stderr, "batch place in state %d where %d was due\n", static_cast<int>(found),
                     static_cast<int>(expected));
        std::abort();
    }

    Guarded<State> state_;
};

}  // namespace frame
