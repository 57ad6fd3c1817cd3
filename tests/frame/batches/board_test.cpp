#include "frame/batches/board.h"
#include "frame/batches/place.h"

#include <gtest/gtest.h>

#include <thread>

#include "watchdog.h"

namespace {

// Two threads hand a turn back and forth, each waking the other and then waiting on the board
// for its own next turn without letting the lock go in between: the wake-up it owes must go out
// before it sleeps, or both sleep for ever. Many rounds, so that the other is often asleep by then.
TEST(Board, AThreadThatWakesAnotherAndThenWaitsHasWokenItFirst) {
    const watchdog::Watchdog watch("two threads handing a turn to each other on the board");
    constexpr int kRounds = 2000;
    frame::Board board;
    frame::Board::Sleeper first, second;
    frame::Guarded<int> turn{0};
    std::thread other([&] {
        frame::Board::Lock held = board.lock();
        for (int round = 0; round < kRounds; ++round) {
            board.await(held, second, [&] { return turn(held) == 2 * round + 1; });
            ++turn(held);
            frame::Board::wake(held, first);
        }
    });
    {
        frame::Board::Lock held = board.lock();
        for (int round = 0; round < kRounds; ++round) {
            ++turn(held);
            frame::Board::wake(held, second);
            board.await(held, first, [&] { return turn(held) == 2 * round + 2; });
        }
    }
    other.join();
    const frame::Board::Lock held = board.lock();
    EXPECT_EQ(2 * kRounds, turn(held));
}

using Phase = frame::BatchPlace::Phase;

// A place goes round its life, free to free, each thread taking it from the state its turn needs.
TEST(BatchPlace, GoesFromFreeThroughItsTurnsBackToFree) {
    frame::Board board;
    frame::BatchPlace place;
    const frame::Board::Lock held = board.lock();
    const Phase turns[] = {Phase::free,       Phase::filling,     Phase::converting, Phase::outputFull,
                           Phase::converting, Phase::consoleFull, Phase::converting, Phase::atEnd,
                           Phase::converting, Phase::converted,   Phase::free};
    for (std::size_t i = 1; i < std::size(turns); ++i) {
        place.move(held, turns[i - 1], turns[i]);
        EXPECT_EQ(turns[i], place.phase(held));
    }
}

// A thread that takes a place in a state other than its turn needs would write bytes that their
// owner still reads: the process ends there, in every build, not only where asserts are kept.
// Forked, not started afresh: under an emulator a fresh start of the test program is no program
// the kernel knows, and no thread of the test runs here to be lost in the fork.
TEST(BatchPlaceDeathTest, AMoveOutOfTurnEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const struct {
        const char* what;
        std::size_t steps;  // of free -> filling -> converting -> converted taken first
        Phase from, to;
    } cases[] = {
        {"a converter finishing a batch never handed over", 0, Phase::converting, Phase::converted},
        {"the main thread filling a place its converter has", 2, Phase::free, Phase::filling},
        {"the collector freeing a batch still being converted", 2, Phase::converted, Phase::free},
        {"a converter waiting for room in a batch converted", 3, Phase::converting, Phase::outputFull},
    };
    const Phase life[] = {Phase::free, Phase::filling, Phase::converting, Phase::converted};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frame::Board board;
        frame::BatchPlace place;
        const frame::Board::Lock held = board.lock();
        for (std::size_t i = 0; i < c.steps; ++i) place.move(held, life[i], life[i + 1]);
        EXPECT_DEATH(place.move(held, c.from, c.to), "batch place in state");
    }
}

}  // namespace
