#include "frame/batches/board.h"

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

}  // namespace
