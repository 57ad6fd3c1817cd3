#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "frame/io/buffer.h"
#include "frame/io/byte_stream.h"
#include "frame/io/run_stop.h"

namespace frame {

// The frame's threaded stages: the system reads and writes run on threads of their own, so that
// the kernel copies the next input and the last output while the converter works on the lines in
// between. Each side holds a small ring of blocks, so memory stays the same whatever the size of
// the files; what the line reader and the converters see does not change in any byte. A stage
// whose ring or thread cannot be had passes its bytes on in line, the same bytes: the rings are
// made when the threads start, after everything a run cannot do without.

// A block of the ring and what a system call made of it.
struct RingBlock {
    char* bytes;
    std::size_t size;
    std::size_t taken;  // reading side: how much of it the line reader has had
};

// The blocks of one side, cleared when made, so that all their memory is the run's from the
// start: a run takes as much on a small file as on a large one.
class Ring {
public:
    Ring(std::size_t blocks, std::size_t blockSize);
    // False when the memory could not be had: then the ring holds none.
    bool allocated() const { return blocks_ != nullptr; }
    // The block at place `i` of the ring, counted round it.
    RingBlock& operator[](std::size_t i) { return blocks_[i % count_]; }
    std::size_t count() const { return count_; }
    std::size_t blockSize() const { return blockSize_; }

private:
    std::size_t count_;
    std::size_t blockSize_;
    Buffer<char> bytes_;
    Buffer<RingBlock> blocks_;
};

class ReadAhead final : public ByteSource {
public:
    // For a ring of `blocks` blocks (at least 2) of `blockSize` bytes; no ring or thread yet.
    ReadAhead(ByteSource& source, std::size_t blocks, std::size_t blockSize)
        : source_(source), blocks_(blocks < 2 ? 2 : blocks), blockSize_(blockSize) {}
    ~ReadAhead() override { stop(); }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Makes the ring and starts the reading thread; false when either cannot be had, or when the
    // source may wait where no cancel reaches (its thread could not be ended at the end of the
    // run), and the reads then go to the source in line.
    bool start();
    // Ends the reading thread, also one that waits on a pipe or terminal for input that may never
    // come: afterwards the source is the caller's again.
    void stop();

    // What the next blocks hold, as the source gave it, then 0 at the end or -1 after a read
    // error. A short read (a pipe, a terminal) is handed on at once, never held back for more.
    std::ptrdiff_t read(char* data, std::size_t size) override;
    // No block is ready (with the thread) and the source itself would wait, which it is asked
    // beside the reading thread's read.
    bool wouldWait() override;
    bool waitsBeyondCancel() const override { return source_.waitsBeyondCancel(); }
    // Called the moment a write of the output has failed (the run's stop does, on the thread that
    // failed): nothing more of the input is of use, so a read that waits for it ends now, and the
    // reads after it give 0.
    void cancel() override;

private:
    void fill();

    ByteSource& source_;
    std::size_t blocks_;
    std::size_t blockSize_;
    std::optional<Ring> ring_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0;     // blocks ready for the line reader
    std::size_t head_ = 0;       // the block the line reader takes from
    std::ptrdiff_t ending_ = 1;  // after the filled blocks: 0 the end, -1 a read error, 1 more to come
    bool stopping_ = false;
    bool halted_ = false;
    bool threaded_ = false;
    std::thread thread_;
};

class WriteBehind final : public ByteSink {
public:
    // For a ring of `blocks` blocks (at least 1) of `blockSize` bytes; no ring or thread yet.
    WriteBehind(ByteSink& sink, std::size_t blocks, std::size_t blockSize)
        : sink_(sink), blocks_(blocks), blockSize_(blockSize) {}
    ~WriteBehind() override { finish(); }
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Makes the ring and starts the writing thread; false when either cannot be had, and the
    // writes then go to the sink in line.
    bool start();
    // The run's stop, which a failed write tells at once, on whichever thread; set before start().
    void tells(RunStop& stop) { stop_ = &stop; }

    // Takes the bytes for the writer thread; false once a write has failed, after which nothing
    // more reaches the sink.
    bool write(const char* data, std::size_t size) override;
    // Waits until every byte taken is written and ends the thread; false when a write failed.
    bool finish();

private:
    void drain();
    void failed();

    ByteSink& sink_;
    std::size_t blocks_;
    std::size_t blockSize_;
    RunStop* stop_ = nullptr;
    std::optional<Ring> ring_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t queued_ = 0;  // blocks waiting for the writer thread
    std::size_t head_ = 0;    // the block the writer thread writes next
    std::atomic<bool> failed_{false};
    bool closing_ = false;
    bool threaded_ = false;
    std::thread thread_;
};

}  // namespace frame
