#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace frame {

// The size of the blocks in which a run moves its bytes: one read of the input, the output
// buffer, each block of the reading and writing threads' rings.
inline constexpr std::size_t kBlockSize = std::size_t{1} << 17;

// Where the line reader takes its bytes from: a file in the programs, memory in tests.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to `size` bytes; returns how many, 0 at the end of the input, -1 on a read error.
    virtual std::ptrdiff_t read(char* data, std::size_t size) = 0;
    // Called from another thread than the one that reads, or from that one between its reads (a
    // failed write of a run on one thread): a read that waits for input (a pipe, a terminal)
    // returns 0 at once, and so does every later one. For a source that never waits long,
    // nothing to do.
    virtual void cancel() {}
    // True when a read now would wait for bytes that have not come yet (a pipe or a terminal whose
    // writer has paused); a source that cannot tell says false.
    virtual bool wouldWait() { return false; }
    // True when a read may wait for as long as a writer likes and cancel() cannot end it: such a
    // source is read on the thread that asks for the bytes, never on a thread that would have to
    // be joined while it waits.
    virtual bool waitsBeyondCancel() const { return false; }
};

// A source whose bytes are read where they lie, in runs that the line reader may change in place
// (it folds a CR LF and writes a line's terminator there): each run has a byte of room in front of
// it and kSpanPadding bytes behind it, and stays the reader's until it asks for the next. The bytes
// are the input's as the text mode has them already: nothing behind a Ctrl-Z.
class SpanSource {
public:
    static constexpr std::size_t kSpanPadding = 64;
    struct Span {
        char* data = nullptr;
        std::ptrdiff_t size = 0;  // 0 at the end of the input, -1 after a read error
    };
    virtual ~SpanSource() = default;
    virtual Span nextSpan() = 0;
};

// Where a text writer hands its translated bytes: a file or the console, memory in tests.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Returns false when not every byte was written.
    virtual bool write(const char* data, std::size_t size) = 0;
};

// Serves a fixed text, at most `chunk` bytes a read, so that tests can place block edges; with
// `pausing`, as a pipe whose writer pauses after every chunk.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes, std::size_t chunk = static_cast<std::size_t>(-1),
                          bool pausing = false)
        : bytes_(bytes), chunk_(chunk), pausing_(pausing) {}
    bool wouldWait() override { return pausing_ && offset_.load() < bytes_.size(); }

    std::ptrdiff_t read(char* data, std::size_t size) override {
        const std::size_t offset = offset_.load();
        std::size_t n = bytes_.size() - offset;
        if (n > size) n = size;
        if (n > chunk_) n = chunk_;
        bytes_.copy(data, n, offset);
        offset_.store(offset + n);
        return static_cast<std::ptrdiff_t>(n);
    }

private:
    std::string_view bytes_;
    std::size_t chunk_;
    bool pausing_;
    std::atomic<std::size_t> offset_{0};  // asked by wouldWait() beside a reading thread
};

class StringSink final : public ByteSink {
public:
    bool write(const char* data, std::size_t size) override {
        bytes.append(data, size);
        return true;
    }
    std::string bytes;
};

}  // namespace frame
