#pragma once

// A bound on every wait of a test for a thread, a pipe or a program: a wait that never ends fails
// the test with what it was waiting for, in seconds, where it would otherwise keep the whole test
// program until CTest kills it with no test named. The bounds are failure signals only, never a
// measure of speed: they are far beyond what a run takes on a loaded machine, and scaled up where
// everything is slower.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace watchdog {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int kSanitizerScale = 4;
#else
inline constexpr int kSanitizerScale = 1;
#endif
#else
inline constexpr int kSanitizerScale = 1;
#endif

// The longest a test waits for anything before it calls it hung: 8 s, four times that under a
// sanitizer, ten times under an emulator (qemu-user runs a thread's code 10-30 times slower).
// SEVRAK_TEST_BOUND_MS sets it for a machine slower still, or shorter to see a planted hang end.
inline std::chrono::milliseconds bound() {
    if (const char* set = std::getenv("SEVRAK_TEST_BOUND_MS"); set && std::atol(set) > 0)
        return std::chrono::milliseconds(std::atol(set));
    long ms = 8000L * kSanitizerScale;
#ifdef SEVRAK_TEST_EMULATOR
    ms *= 10;
#endif
    return std::chrono::milliseconds(ms);
}

inline long seconds(std::chrono::milliseconds ms) { return static_cast<long>((ms.count() + 999) / 1000); }

// Watches the threads of this process while it lives: if it is not gone within the bound, the
// running test fails with `waitingFor`, and the test program ends there, since threads that wait
// for ever cannot be unwound.
class Watchdog {
public:
    explicit Watchdog(std::string waitingFor, std::chrono::milliseconds limit = bound())
        : waitingFor_(std::move(waitingFor)), thread_([this, limit] { watch(limit); }) {}
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, limit, [&] { return done_; })) return;
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::fflush(stdout);  // what the test printed before the message
        std::fprintf(stderr, "\n[  FAILED  ] %s.%s: still waiting after %ld s for %s\n",
                     test ? test->test_suite_name() : "?", test ? test->name() : "?", seconds(limit),
                     waitingFor_.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::string waitingFor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace watchdog
