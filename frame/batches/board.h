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
    // The board held: the token that every guarded field asks for.
    class Lock {
    public:
        explicit Lock(Board& board) : lock_(board.mutex_) {}

    private:
        friend class Board;
        std::unique_lock<std::mutex> lock_;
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
            self.asleep_ = true;
            self.woken_.wait(held.lock_);
            self.asleep_ = false;
        }
    }
    // Wakes `other` if it sleeps: it looks again at what it waits for.
    static void wake(const Lock&, Sleeper& other) {
        if (other.asleep_) other.woken_.notify_one();
    }

private:
    std::mutex mutex_;
};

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
