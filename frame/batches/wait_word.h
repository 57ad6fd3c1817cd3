#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace frame {

// A word that one thread changes and another waits to see changed: std::atomic's wait and notify,
// built on a mutex and a condition variable, because the C++ runtime's own can lose a wake-up on
// some platforms (where it has no futex), and a converting thread would then wait for ever.
// A notify with nobody waiting costs one atomic load; a wait looks a few times before it sleeps.
class WaitWord {
public:
    std::uint32_t load() const { return value_.load(); }
    void store(std::uint32_t value) { value_.store(value); }
    std::uint32_t fetch_add(std::uint32_t amount) { return value_.fetch_add(amount); }

    // Returns once the value is other than `old`.
    void wait(std::uint32_t old) {
        for (int look = 0; look < kLooks; ++look)
            if (value_.load() != old) return;
        std::unique_lock<std::mutex> lock(mutex_);
        waiters_.fetch_add(1);
        changed_.wait(lock, [&] { return value_.load() != old; });
        waiters_.fetch_sub(1);
    }
    // Wakes the threads that wait, after a store: a waiter either sees the new value before it
    // sleeps or is asleep by the time the mutex is had here.
    void notify() {
        // The count is read with a read-modify-write, as the waiter writes it: that keeps the
        // store before the look also where an emulator keeps sequentially consistent stores and
        // loads no more in order than acquire and release (qemu-user lost wake-ups with a load).
        if (waiters_.fetch_add(0) == 0) return;
        { const std::lock_guard<std::mutex> lock(mutex_); }
        changed_.notify_all();
    }

private:
    static constexpr int kLooks = 64;
    std::atomic<std::uint32_t> value_{0};
    std::atomic<std::uint32_t> waiters_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace frame
