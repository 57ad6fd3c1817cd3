// The reading and writing threads' stages on tiny rings, where every block edge is reached.
#include "frame/chain/pipelined_io.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "frame/io/byte_stream.h"
#include "watchdog.h"

namespace {

using namespace std::string_literals;

// Reads until a read returns 0 or less. The end of the input and an error look alike to the
// caller, so the read error test runs its own loop and keeps the last result.
std::string everything(frame::ByteSource& source, std::size_t readSize) {
    std::string got;
    std::vector<char> buffer(readSize);
    for (std::ptrdiff_t n; (n = source.read(buffer.data(), readSize)) > 0;)
        got.append(buffer.data(), static_cast<std::size_t>(n));
    return got;
}

// The largest size_t, more than any text here holds, so that as a chunk it sets no limit of its
// own.
const std::size_t kWhole = static_cast<std::size_t>(-1);

TEST(ReadAhead, EveryByteOnceAndInOrderAtEveryChunkingWithOrWithoutItsThread) {
    const watchdog::Watchdog watch("the reading thread to hand on every byte and its end");
    // The running number keeps the text from repeating, so a block lost, doubled or swapped shows
    // in the comparison. It comes to 1093 bytes: the small rings are refilled many times over,
    // while a block of 4096 is never full.
    std::string input;
    for (int i = 0; i < 300; ++i) input += static_cast<char>('a' + i % 26) + std::to_string(i);
    // The s suffix makes a std::string of known length. As a plain literal it would end at its
    // leading NUL and add nothing.
    input += "\0\r\n"s;
    for (const bool threaded : {true, false}) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{5}, kWhole}) {
            for (const std::size_t blocks : {2, 3}) {
                for (const std::size_t blockSize : {1, 2, 3, 7, 4096}) {
                    for (const std::size_t readSize : {1, 4, 64}) {
                        SCOPED_TRACE(std::to_string(threaded) + " chunk " + std::to_string(chunk) + " ring " +
                                     std::to_string(blocks) + "x" + std::to_string(blockSize) + " read " +
                                     std::to_string(readSize));
                        frame::MemorySource source(input, chunk);
                        frame::ReadAhead ahead(source, blocks, blockSize);
                        // Without start() the same reads must be served on the calling thread,
                        // with the same bytes.
                        if (threaded) {
                            ASSERT_TRUE(ahead.start());
                        }
                        EXPECT_EQ(input, everything(ahead, readSize));
                        EXPECT_EQ(0, ahead.read(nullptr, 0)) << "the end stays";
                    }
                }
            }
        }
    }
}

// Serves its text in pieces; a read after its end, or after a Ctrl-Z, is counted.
class CountingSource final : public frame::ByteSource {
public:
    // The text is kept as a view, so it must outlive the source. The ending is what every read
    // past the text returns: 0 for a plain end, -1 for a read error.
    CountingSource(std::string_view text, std::size_t chunk, std::ptrdiff_t ending)
        : text_(text), chunk_(chunk), ending_(ending) {}
    std::ptrdiff_t read(char* data, std::size_t size) override {
        // The reads may come on the reading thread while the test asks for the count on its own.
        std::lock_guard<std::mutex> lock(mutex_);
        ++reads;
        if (offset_ == text_.size()) return ending_;
        // The smallest of the three limits wins: eight bytes in chunks of 3 come as 3, 3 and 2,
        // and a caller asking for 1 gets 1.
        const std::size_t n = std::min({size, chunk_, text_.size() - offset_});
        text_.copy(data, n, offset_);
        offset_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    int readsSoFar() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reads;
    }

private:
    std::mutex mutex_;
    std::string_view text_;
    std::size_t chunk_;
    std::ptrdiff_t ending_;
    std::size_t offset_ = 0;
    int reads = 0;
};

TEST(ReadAhead, ACtrlZStopsTheThreadWithTheSourceLeftOpen) {
    const watchdog::Watchdog watch("the reading thread to stop at a Ctrl-Z");
    // Three reads bring the Ctrl-Z; nothing behind its block may be read, though more would come.
    CountingSource source(
        "abcd\x1a"
        "efghijklmnop",
        2, 0);
    // With chunks and blocks of two bytes the source gives "ab", "cd", then the Ctrl-Z together
    // with "e", which makes the three reads counted below.
    frame::ReadAhead ahead(source, 2, 2);
    ASSERT_TRUE(ahead.start());
    const std::string got = everything(ahead, 64);
    // The literal is split after \x1a because a hex escape takes in every hex digit behind it, and
    // "e" is one.
    EXPECT_EQ(
        "abcd\x1a"
        "e",
        got)
        << "the Ctrl-Z's block is handed on whole; the line reader cuts it";
    ahead.stop();
    EXPECT_EQ(3, source.readsSoFar());
}

TEST(ReadAhead, AReadErrorFollowsTheBytesBeforeIt) {
    const watchdog::Watchdog watch("the reading thread to hand on the bytes and the read error");
    // The eight bytes come in chunks of at most 3, so the error meets blocks of one byte, blocks
    // of a whole chunk, and a large block that is still mostly empty.
    for (const std::size_t blockSize : {1, 3, 4096}) {
        SCOPED_TRACE(blockSize);
        CountingSource source("one\ntwo\n", 3, -1);
        frame::ReadAhead ahead(source, 2, blockSize);
        ASSERT_TRUE(ahead.start());
        std::string got;
        char buffer[5];
        // Declared outside the loop, so that the result which ended it can be told from a plain
        // end.
        std::ptrdiff_t n;
        while ((n = ahead.read(buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ("one\ntwo\n", got);
        EXPECT_EQ(-1, n);
        EXPECT_EQ(-1, ahead.read(buffer, sizeof buffer));
    }
}

// Its reads wait until bytes are given or the read is cancelled, as a pipe's do.
class WaitingSource final : public frame::ByteSource {
public:
    // Gives one byte for a give() and ignores the size, so the caller's buffer must hold at least
    // one.
    std::ptrdiff_t read(char* data, std::size_t) override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return cancelled_ || ready_; });
        // Tested before ready_, so a cancel wins over a byte not yet taken. The flag is never
        // cleared, and each later read returns 0 at once.
        if (cancelled_) return 0;
        ready_ = false;
        data[0] = 'x';
        return 1;
    }
    void give() {
        std::lock_guard<std::mutex> lock(mutex_);
        // A flag, not a count: two calls before a read give one byte. Set under the mutex, it also
        // holds for a read that begins only later.
        ready_ = true;
        changed_.notify_all();
    }
    void cancel() override {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool cancelled_ = false;
};

TEST(ReadAhead, StopEndsAThreadThatWaitsForInputThatNeverComes) {
    const watchdog::Watchdog watch("the reading thread to end while it waits in a read");
    WaitingSource source;
    frame::ReadAhead ahead(source, 2, 8);
    ASSERT_TRUE(ahead.start());
    source.give();
    char c = 0;
    // One byte must come through although the block holds eight: a part-filled block may not wait
    // for more. After it, nothing calls give() again, so only cancel() can end a further read of
    // the source.
    ASSERT_EQ(1, ahead.read(&c, 1));
    EXPECT_EQ('x', c);
    ahead.stop();  // the thread waits in a read by now, or is about to: a hang here is the failure
}

// Records every write; fails the writes from `failAt` on (counted from 0), or none.
class RecordingSink final : public frame::ByteSink {
public:
    explicit RecordingSink(int failAt = -1) : failAt_(failAt) {}
    bool write(const char* data, std::size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The count goes up before the test, so a failed call is counted too. With failAt 2, calls
        // 0 and 1 are kept and call 2 fails; with -1 the first comparison always holds, and the
        // second switches failing off.
        if (calls++ >= failAt_ && failAt_ >= 0) return false;
        bytes.append(data, size);
        return true;
    }
    std::string bytes;
    int calls = 0;

private:
    std::mutex mutex_;
    int failAt_;
};

TEST(WriteBehind, EveryByteOnceAndInOrderWithOrWithoutItsThread) {
    const watchdog::Watchdog watch("the writing thread to take and write every byte");
    std::string text;
    // 890 bytes in all, less than one block of 4096, so there the bytes must reach the sink
    // without a block ever filling.
    for (int i = 0; i < 200; ++i) text += std::to_string(i) + "\r\n";
    for (const bool threaded : {true, false}) {
        for (const std::size_t blocks : {1, 2, 3}) {
            for (const std::size_t blockSize : {1, 2, 7, 4096}) {
                for (const std::size_t piece : {1, 3, 50}) {
                    SCOPED_TRACE(std::to_string(threaded) + " ring " + std::to_string(blocks) + "x" +
                                 std::to_string(blockSize) + " piece " + std::to_string(piece));
                    RecordingSink sink;
                    frame::WriteBehind behind(sink, blocks, blockSize);
                    if (threaded) {
                        ASSERT_TRUE(behind.start());
                    }
                    // The last piece is cut to what is left: in pieces of 50, seventeen whole ones
                    // and then 40 bytes.
                    for (std::size_t at = 0; at < text.size(); at += piece)
                        ASSERT_TRUE(behind.write(text.data() + at, std::min(piece, text.size() - at)));
                    EXPECT_TRUE(behind.finish());
                    EXPECT_EQ(text, sink.bytes);
                }
            }
        }
    }
}

TEST(WriteBehind, NothingReachesTheSinkAfterAFailedWrite) {
    const watchdog::Watchdog watch("the writing thread to end after a failed write");
    const struct {
        const char* name;
        int failAt;
        const char* kept;
    } cases[] = {
        {"the first write fails", 0, ""},
        {"a late write fails", 2, "aaaabbbb"},
    };
    for (const auto& c : cases) {
        for (const bool threaded : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (threaded ? ", threaded" : ", in line"));
            RecordingSink sink(c.failAt);
            frame::WriteBehind behind(sink, 2, 4);
            if (threaded) {
                ASSERT_TRUE(behind.start());
            }
            // Blocks of the ring's size, one sink write each: a failed write can be told apart.
            for (const char* block : {"aaaa", "bbbb", "cccc", "dddd", "eeee"}) behind.write(block, 4);
            // The results of the writes above are not checked, since with a thread a block may be
            // taken before an earlier failure is known. By finish() both ways must report it.
            EXPECT_FALSE(behind.finish());
            EXPECT_EQ(c.kept, sink.bytes);
            // With failAt 2 the sink sees three calls, though five blocks were written.
            EXPECT_EQ(c.failAt + 1, sink.calls) << "one failed call, none after it";
            EXPECT_FALSE(behind.write("ffff", 4)) << "the failure stays";
        }
    }
}

// A regular file slow to give its bytes never keeps a read waiting for its writer: an empty ring
// in front of it is no wait that the converting side should cut its batch for.
class HeldFile final : public frame::ByteSource {
public:
    std::ptrdiff_t read(char* data, std::size_t) override {
        std::unique_lock<std::mutex> lock(mutex_);
        released_.wait(lock, [&] { return released; });
        // Once released, the first read gives the one byte and the next one the end.
        if (served_) return 0;
        served_ = true;
        data[0] = 'x';
        return 1;
    }
    void release() {
        {
            // The inner scope lets go of the mutex before the notify, so the woken reader does not
            // find it still held.
            const std::lock_guard<std::mutex> lock(mutex_);
            released = true;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool released = false;
    bool served_ = false;
};

TEST(ReadAhead, AnEmptyRingBeforeAFileIsNoWait) {
    const watchdog::Watchdog watch("the reading thread to hand on a slow file");
    HeldFile file;
    frame::ReadAhead ahead(file, 3, 64);
    ASSERT_TRUE(ahead.start());
    // Asked before release(), while the source cannot have returned anything, so the ring is
    // certain to be empty.
    EXPECT_FALSE(ahead.wouldWait());
    // Must come before the reads and the stop: this source does not override cancel(), so nothing
    // but release() ends a read waiting in it.
    file.release();
    char c;
    while (ahead.read(&c, 1) > 0) {
    }
    ahead.stop();
}

}  // namespace
