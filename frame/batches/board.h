#pragma once

#include <condition_variable>
#include <mutex>

namespace frame {

// The one place where the batches' threads meet. Everything that one thread hands another (a
// batch, how its bytes end, what its converter wrote, an entry number) is a field `Guarded` by the
// board, read and written only by a thread that holds the board's `Lock`; a thread that has to
// wait for such a field sleeps on its own `Sleeper`, and is woken only when it sleeps. The mutex
// orders every hand-off by the language's own rules, on every platform and under an emulator, and
// costs little: a batch of 256 KiB meets the board a handful of times, never once a line.
class Board {
public:
    class Sleeper;

    // The board held: the token that every guarded field asks for. The sleepers woken while it
    // is held are woken as it is let go, so that they do not wake to find the board still held.
    class Lock {
    public:
        explicit Lock(Board& board) : lock_(board.mutex_) {}
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        friend class Board;
        void wakeOwed();
        std::unique_lock<std::mutex> lock_;
        mutable Sleeper* toWake_[2] = {};
    };

    // A thread that may wait on the board: it is woken only while it sleeps.
    class Sleeper {
    private:
        friend class Board;
        std::condition_variable woken_;
        bool asleep_ = false;
    };

    Lock lock() { return Lock(*this); }

    // Returns once `ready()` holds, sleeping on `self` between the looks.
    template <typename Ready>
    void await(Lock& held, Sleeper& self, Ready ready) {
        while (!ready()) {
            // The wake-ups this thread owes go out before it sleeps: the lock is let go only
            // after the wait, and the thread it owes one may be the one that ends the wait.
            held.wakeOwed();
            self.asleep_ = true;
            self.woken_.wait(held.lock_);
            self.asleep_ = false;
        }
    }
    // Wakes `other` if it sleeps: it looks again at what it waits for, once `held` is let go.
    static void wake(const Lock& held, Sleeper& other) {
        if (!other.asleep_) return;
        for (Sleeper*& waking : held.toWake_)
            if (!waking || waking == &other) {
                waking = &other;
                return;
            }
        other.woken_.notify_one();
    }

private:
    std::mutex mutex_;
};

// A wake-up after the lock is let go may find its sleeper awake again, or asleep on a later wait:
// either way it only looks again. A sleeper must therefore outlive every thread that may wake it.
inline void Board::Lock::wakeOwed() {
    for (Sleeper*& waking : toWake_) {
        if (waking) waking->woken_.notify_one();
        waking = nullptr;
    }
}

inline Board::Lock::~Lock() {
    if (lock_.owns_lock()) lock_.unlock();
    wakeOwed();
}

// A field that threads hand each other: only a thread that holds the board reaches it.
template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(value) {}
    T& operator()(const Board::Lock&) { return value_; }
    const T& operator()(const Board::Lock&) const { return value_; }

private:
    T value_{};
};

}  // namespace frame
