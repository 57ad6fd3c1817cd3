// What ends a read of a pipe that waits. A stop signal where there is no wake-up pipe (the
// descriptor limit left no room for one), wherever it lands and whenever it comes, also in the
// moment between the read's look at the stop and its wait; and a cancel or a stop signal after
// the read found the bytes it waited for gone to another reader. The handler is the one the
// programs install (StopOnSignals); the run's threads are made after it, as the threads are
// here. Each round has its own bound: a stop that is lost shows as a read still waiting, which the
// test then ends with a byte down the pipe.
#include "frame/os/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "frame/io/stop_signal.h"
#include "frame/os/file_io.h"
#include "test_support.h"
#include "watchdog.h"

namespace {

using Clock = std::chrono::steady_clock;

// Spins for `turns` turns of a loop the compiler keeps.
void spin(int turns) {
    for (int turn = 0; turn < turns; ++turn) asm volatile("" ::: "memory");
}

// A thread that reads one byte from `source` in each round it is given, `delay` turns after it has
// said that it is about to. It notes whether the stop was already there when the read began.
class RoundReader {
public:
    explicit RoundReader(frame::FileSource& source) : source_(source), thread_([this] { run(); }) {}
    ~RoundReader() {
        quit_ = true;
        thread_.join();
    }
    RoundReader(const RoundReader&) = delete;
    RoundReader& operator=(const RoundReader&) = delete;

    void start(int round, int delay) {
        delay_ = delay;
        round_.store(round);
    }
    bool about(int round) const { return about_.load() == round; }
    bool done(int round) const { return done_.load() == round; }
    std::ptrdiff_t got() const { return got_.load(); }
    bool stoppedBeforeTheRead() const { return early_.load(); }
    pthread_t handle() { return thread_.native_handle(); }

private:
    void run() {
        for (int seen = 0; !quit_;) {
            const int round = round_.load();
            if (round == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = round;
            about_.store(round);
            spin(delay_.load());
            early_.store(frame::stopSignal() != 0);
            char byte;
            got_.store(source_.read(&byte, 1));
            done_.store(round);
        }
    }

    frame::FileSource& source_;
    std::atomic<int> round_{0}, about_{0}, done_{0}, delay_{0};
    std::atomic<std::ptrdiff_t> got_{0};
    std::atomic<bool> quit_{false}, early_{false};
    std::thread thread_;  // last: it starts once the rest is there
};

// Waits for the end of round `round` for `bound` at most; false when it has not ended.
bool endsWithin(const RoundReader& reader, int round, std::chrono::milliseconds bound) {
    const Clock::time_point until = Clock::now() + bound;
    while (!reader.done(round)) {
        if (Clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

struct Sending {
    const char* name;
    bool toTheReader;  // to the reading thread itself, or to the process (any thread may take it)
};

// The worst moment is sought round by round: the signal goes as soon as the reader says it is
// about to read, and the reader's delay grows while the signal comes after the read has begun and
// shrinks while it comes before, so that the signal keeps landing about where the read looks at
// the stop. Far more rounds than a lost stop takes to show (a few hundred with a look followed
// by a plain wait); each round a few microseconds.
constexpr int kRounds = 10000;
constexpr int kDelayStep = 128;
constexpr int kLongestDelay = 1 << 16;

TEST(StopSignals, EndAReadThatWaitsWithoutAWakeUpPipe) {
    const Sending sendings[] = {{"to the reading thread", true}, {"to the process", false}};
    for (const Sending& sending : sendings) {
        SCOPED_TRACE(sending.name);
        test_support::PipeEnds pipe;
        ASSERT_LE(0, pipe.read);
        frame::FileSource source(pipe.read);  // not made cancellable: no wake-up pipe
        ASSERT_TRUE(source.waitsBeyondCancel());
        const frame::StopOnSignals stopOnSignals(source);
        struct sigaction installed {};
        ::sigaction(SIGTERM, nullptr, &installed);
        if (installed.sa_handler == SIG_IGN) GTEST_SKIP() << "skipped: SIGTERM is ignored here, and stays so";
        // The threads after the handler, as in a run.
        const watchdog::Watchdog watch("a read of a pipe that a stop signal is to end");
        RoundReader reader(source);
        const std::chrono::milliseconds bound = watchdog::bound() / 4;
        int round = 1, delay = 0;
        bool lost = false;
        for (; round <= kRounds && !lost; ++round) {
            reader.start(round, delay);
            while (!reader.about(round)) {
            }
            if (sending.toTheReader)
                ::pthread_kill(reader.handle(), SIGTERM);
            else
                ::kill(::getpid(), SIGTERM);
            if (!endsWithin(reader, round, bound)) {
                lost = true;
                ASSERT_EQ(1, ::write(pipe.write, "x", 1));
                ASSERT_TRUE(endsWithin(reader, round, bound));
            }
            EXPECT_EQ(SIGTERM, frame::stopSignal());
            // The handler has run: the next signal is a first one again.
            frame::detail::stopSignal.store(0);
            delay = reader.stoppedBeforeTheRead() ? std::max(0, delay - kDelayStep)
                                                  : std::min(kLongestDelay, delay + kDelayStep);
        }
        EXPECT_FALSE(lost) << "round " << round - 1 << ": the read waited on after the stop";
        EXPECT_EQ(0, reader.got()) << "the read ended by the stop, not by a byte";
    }
}

// Takes each byte that comes into a non-blocking pipe, as a second process reading it would: it
// waits for one as the file source does, and the two wake together.
class OtherReader {
public:
    explicit OtherReader(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~OtherReader() { stop(); }
    OtherReader(const OtherReader&) = delete;
    OtherReader& operator=(const OtherReader&) = delete;

    int taken() const { return taken_.load(); }
    void stop() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        while (!quit_) {
            pollfd ready{fd_, POLLIN, 0};
            char byte;
            if (::poll(&ready, 1, 1) == 1 && ::read(fd_, &byte, 1) == 1) taken_.fetch_add(1);
        }
    }

    int fd_;
    std::atomic<int> taken_{0};
    std::atomic<bool> quit_{false};
    std::thread thread_;  // last: it starts once the rest is there
};

template <typename Done>
bool holdsWithin(Done done, std::chrono::milliseconds bound) {
    const Clock::time_point until = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

struct Ending {
    const char* name;
    bool byCancel;  // the read-ahead's cancel through the wake-up pipe, or SIGTERM without one
};

// The rounds in which the other reader takes the byte; in about half of them the file source's
// wait has said readable and its read then finds nothing.
constexpr int kTakenRounds = 200;

TEST(StopSignals, EndAWaitAfterTheBytesWentToAnotherReader) {
    const Ending endings[] = {{"a cancel", true}, {"a stop signal, no wake-up pipe", false}};
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        test_support::PipeEnds pipe;
        ASSERT_LE(0, pipe.read);
        ::fcntl(pipe.read, F_SETFL, ::fcntl(pipe.read, F_GETFL) | O_NONBLOCK);
        const std::chrono::milliseconds bound = watchdog::bound() / 4;
        int taken = 0;
        bool ended = true;
        for (int round = 0; round < 20 * kTakenRounds && taken < kTakenRounds && ended; ++round) {
            frame::FileSource source(pipe.read);
            if (ending.byCancel) source.makeCancellable();
            std::optional<frame::StopOnSignals> stopOnSignals;
            if (!ending.byCancel) stopOnSignals.emplace(source);
            const watchdog::Watchdog watch("a read of a pipe that a cancel or a stop signal is to end");
            OtherReader other(pipe.read);
            std::atomic<bool> done{false};
            std::atomic<std::ptrdiff_t> got{-2};
            std::thread reader([&] {
                char byte;
                got = source.read(&byte, 1);
                done = true;
            });
            EXPECT_EQ(1, ::write(pipe.write, "x", 1));
            EXPECT_TRUE(holdsWithin([&] { return other.taken() > 0 || done; }, bound)) << "the byte stayed";
            if (other.taken() > 0) {
                ++taken;
                // Long enough for the source's read to have found nothing and to wait again.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (ending.byCancel)
                    source.cancel();
                else
                    ::kill(::getpid(), SIGTERM);
                ended = holdsWithin([&] { return done.load(); }, bound);
                EXPECT_TRUE(ended) << "round " << round << ": the read waited on after the stop";
                if (ended) {
                    EXPECT_EQ(0, got.load()) << "round " << round << ": not ended as by a stop";
                }
            }
            // A read still waiting gets a byte of its own (the watchdog bounds that too).
            other.stop();
            if (!done) {
                EXPECT_EQ(1, ::write(pipe.write, "x", 1));
            }
            reader.join();
            frame::detail::stopSignal.store(0);
        }
        if (ended) {
            EXPECT_EQ(kTakenRounds, taken) << "the other reader hardly ever took the byte";
        }
    }
}

// A stop signal that whoever started the run kept out (a blocked SIGHUP, inherited through exec)
// stays out, as one that it ignored stays ignored: the waits let in only the signals the run
// itself keeps out, and such a signal neither stops a read nor ends it.
TEST(StopSignals, OneKeptOutByWhoeverStartedTheRunStaysOut) {
    sigset_t hangUp, before;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    ASSERT_EQ(0, ::pthread_sigmask(SIG_BLOCK, &hangUp, &before));
    {
        test_support::PipeEnds pipe;
        ASSERT_LE(0, pipe.read);
        frame::FileSource source(pipe.read);
        const frame::StopOnSignals stopOnSignals(source);
        const watchdog::Watchdog watch("a read of a pipe that a kept-out signal must not end");
        std::atomic<bool> done{false};
        std::atomic<std::ptrdiff_t> got{-2};
        std::thread reader([&] {  // made after the handler, as the run's threads are
            char byte;
            got = source.read(&byte, 1);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into its wait
        // To the reader alone: pending there, it goes with the thread.
        ::pthread_kill(reader.native_handle(), SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(done.load()) << "the read ended at a signal kept out";
        EXPECT_EQ(1, ::write(pipe.write, "x", 1));
        reader.join();
        EXPECT_EQ(1, got.load());
        EXPECT_EQ(0, frame::stopSignal());
    }
    frame::detail::stopSignal.store(0);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
