#include "frame/chain/pipelined_io.h"

#include <algorithm>
#include <cstring>

#include "frame/text/text_mode.h"

namespace frame {

Ring::Ring(std::size_t blocks, std::size_t blockSize)
    : count_(std::max<std::size_t>(blocks, 1)),
      blockSize_(std::max<std::size_t>(blockSize, 1)),
      bytes_(allocateCleared<char>(count_ * blockSize_)),
      blocks_(bytes_ ? allocateCleared<RingBlock>(count_) : nullptr) {
    for (std::size_t i = 0; blocks_ && i < count_; ++i) blocks_[i].bytes = bytes_.get() + i * blockSize_;
}

// Ownership of a block passes with the counts under the mutex: a block that is filled (or
// queued) belongs to the consuming side, every other block to the producing side, and each side
// touches only its own blocks while the mutex is released.

namespace {
// Makes a stage's ring and starts its thread on `body`; false, with neither, where one of them
// cannot be had (a memory or process limit): the stage's bytes then pass in line.
template <typename Body>
bool startStage(std::optional<Ring>& ring, std::size_t blocks, std::size_t blockSize, std::thread& thread, Body body) {
    if (!ring.emplace(blocks, blockSize).allocated()) {
        ring.reset();
        return false;
    }
    try {
        thread = std::thread(body);
    } catch (const std::exception&) {
        ring.reset();
        return false;
    }
    return true;
}
}  // namespace

bool ReadAhead::start() {
    if (source_.waitsBeyondCancel()) return false;
    threaded_ = startStage(ring_, blocks_, blockSize_, thread_, [this] { fill(); });
    return threaded_;
}

void ReadAhead::stop() {
    if (!thread_.joinable()) return;
    bool reading = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        reading = ending_ > 0;
    }
    changed_.notify_all();
    // A thread that has not met the end may be waiting in a read for bytes that never come.
    if (reading) source_.cancel();
    thread_.join();
}

void ReadAhead::fill() {
    const std::size_t blocks = ring_->count();
    std::size_t tail = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Once the ring is full, the thread sleeps until it can read two blocks in a row:
            // half the wake-ups a block at a time would take.
            if (filled_ == blocks) changed_.wait(lock, [&] { return stopping_ || filled_ <= blocks - 2; });
            if (stopping_) return;
        }
        RingBlock& block = (*ring_)[tail];
        const std::ptrdiff_t got = source_.read(block.bytes, ring_->blockSize());
        // Nothing behind a Ctrl-Z is ever used, so nothing behind its block is read: the rest
        // of a pipe or terminal stays with whoever reads it next.
        const bool last = got <= 0 || text_mode::bytesOfInput(block.bytes, static_cast<std::size_t>(got)).ended;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (got > 0) {
                block.size = static_cast<std::size_t>(got);
                block.taken = 0;
                ++filled_;
            }
            if (last) ending_ = got < 0 ? -1 : 0;
        }
        changed_.notify_all();
        if (last) return;
        tail = (tail + 1) % blocks;
    }
}

void ReadAhead::cancel() {
    bool reading = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (halted_) return;
        halted_ = true;
        reading = ending_ > 0;
    }
    changed_.notify_all();
    // Whether the read waits on the reading thread or in line, on this one's caller: the cancel
    // ends it either way, and stays.
    if (reading) source_.cancel();
}

std::ptrdiff_t ReadAhead::read(char* data, std::size_t size) {
    if (!threaded_) return source_.read(data, size);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return filled_ > 0 || ending_ <= 0 || halted_; });
    if (filled_ == 0) return ending_ > 0 ? 0 : ending_;
    RingBlock& block = (*ring_)[head_];
    lock.unlock();
    const std::size_t n = std::min(size, block.size - block.taken);
    std::memcpy(data, block.bytes + block.taken, n);
    block.taken += n;
    if (block.taken == block.size) {
        lock.lock();
        --filled_;
        head_ = (head_ + 1) % ring_->count();
        const bool wake = filled_ == ring_->count() - 2;
        lock.unlock();
        if (wake) changed_.notify_all();
    }
    return static_cast<std::ptrdiff_t>(n);
}

// An empty ring only means a wait where the source itself would make one: a regular file keeps
// nobody waiting, however far ahead of its reading thread the line reader is.
bool ReadAhead::wouldWait() {
    if (threaded_) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (filled_ > 0 || ending_ <= 0) return false;
    }
    return source_.wouldWait();
}

bool WriteBehind::start() {
    threaded_ = startStage(ring_, blocks_, blockSize_, thread_, [this] { drain(); });
    return threaded_;
}

bool WriteBehind::write(const char* data, std::size_t size) {
    if (!threaded_) {
        // After a failed write nothing more goes out: the file ends where it went wrong.
        if (!failed_ && !sink_.write(data, size)) failed();
        return !failed_;
    }
    while (size > 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || queued_ < ring_->count(); });
        if (failed_) return false;
        RingBlock& block = (*ring_)[head_ + queued_];
        lock.unlock();
        const std::size_t n = std::min(size, ring_->blockSize());
        std::memcpy(block.bytes, data, n);
        block.size = n;
        lock.lock();
        ++queued_;
        lock.unlock();
        changed_.notify_all();
        data += n;
        size -= n;
    }
    return true;
}

void WriteBehind::drain() {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return queued_ > 0 || closing_; });
        if (queued_ == 0) return;
        RingBlock& block = (*ring_)[head_];
        const bool skip = failed_;
        lock.unlock();
        // After a failed write nothing more goes out: the file ends where it went wrong.
        const bool written = skip || sink_.write(block.bytes, block.size);
        lock.lock();
        if (!written) failed_ = true;
        head_ = (head_ + 1) % ring_->count();
        --queued_;
        lock.unlock();
        changed_.notify_all();
        if (!written && stop_) stop_->outputHasFailed();
    }
}

void WriteBehind::failed() {
    failed_ = true;
    if (stop_) stop_->outputHasFailed();
}

bool WriteBehind::finish() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    return !failed_;
}

}  // namespace frame
