#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "frame/byte_stream.h"

namespace frame {

// The frame's byte source and sink for files: the system reads and writes run on threads of
// their own, so that the kernel copies the next input and the last output while the converter
// works on the lines in between. Each side holds a small ring of blocks, so memory stays the
// same whatever the size of the files; what the line reader and the converters see does not
// change in any byte.

// A block of the ring and what a system call made of it.
struct RingBlock {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t taken = 0;  // reading side: how much of it the line reader has had
};

// The blocks of one side, cleared when made, so that all their memory is the run's from the
// start: a run takes as much on a small file as on a large one.
struct Ring {
    static constexpr std::size_t kBlocks = 3;
    static constexpr std::size_t kBlockSize = std::size_t{1} << 17;

    Ring() {
        for (RingBlock& block : blocks) block.bytes.reset(new char[kBlockSize]());
    }
    // The block at place `i` of the ring, counted round it.
    RingBlock& operator[](std::size_t i) { return blocks[i % kBlocks]; }

    RingBlock blocks[kBlocks];
};

class ReadAhead final : public ByteSource {
public:
    explicit ReadAhead(ByteSource& source);
    ~ReadAhead() override;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // What the next blocks hold, as the source gave it, then 0 at the end or -1 after a read
    // error. A short read (a pipe, a terminal) is handed on at once, never held back for more.
    std::ptrdiff_t read(char* data, std::size_t size) override;

private:
    void fill();

    ByteSource& source_;
    Ring ring_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0;       // blocks ready for the line reader
    std::size_t head_ = 0;         // the block the line reader takes from
    std::ptrdiff_t ending_ = 1;    // after the filled blocks: 0 the end, -1 a read error, 1 more to come
    bool stopping_ = false;
    std::thread thread_;
};

class WriteBehind final : public ByteSink {
public:
    explicit WriteBehind(ByteSink& sink);
    ~WriteBehind() override;
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Takes the bytes for the writer thread; false once a write has failed, after which nothing
    // more reaches the sink.
    bool write(const char* data, std::size_t size) override;
    // Waits until every byte taken is written; false when a write failed.
    bool finish();

private:
    void drain();

    ByteSink& sink_;
    Ring ring_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t queued_ = 0;  // blocks waiting for the writer thread
    std::size_t head_ = 0;    // the block the writer thread writes next
    bool failed_ = false;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace frame
