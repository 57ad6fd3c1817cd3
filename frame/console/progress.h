#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/console/console.h"
#include "frame/io/byte_stream.h"

namespace frame {

// What the progress line tells at one moment of a run.
struct ProgressState {
    std::int64_t entries = 0;
    std::int64_t bytes = 0;        // read so far
    std::int64_t totalBytes = -1;  // what there was to read at the start; -1 when unknown
    std::int64_t elapsedMs = 0;
};

inline constexpr std::size_t kProgressCapacity = 128;

// The progress line for `state`, in `buffer`:
//
//   12345 positions, 12.3 MB read at 4.5 MB/s, 37% done, 0:05 left
//
// the share done and the time left only when the size is known. At most `columns` - 1 characters
// (79 when the width is unknown, 0), so that it never wraps and a carriage return comes back to its
// start: parts that do not fit are left out, the rate first, and a count alone too wide is cut.
std::string_view formatProgress(char (&buffer)[kProgressCapacity], const ProgressState& state, int columns);

// The console's sink on a terminal: the messages as they come, and under them one line that is
// rewritten in place, the progress line. A message takes the line away first, in the same write,
// so that the screen holds what it would without it. Only a terminal's console goes through here:
// a console in a file or a pipe writes to its sink as it always does.
class StatusLineSink final : public ByteSink {
public:
    // `fd`, the terminal, is asked for its width whenever the line is taken away; -1 for none.
    explicit StatusLineSink(ByteSink& sink, int fd = -1) : sink_(sink), fd_(fd) {}

    bool write(const char* data, std::size_t size) override;
    // Shows `line` in place of the one shown: no line end in it, and narrower than the terminal,
    // so that a carriage return comes back to its start.
    void show(std::string_view line);
    // Takes the line away.
    void clear();

private:
    // Blanks over the line from its start: a carriage return and spaces, which every terminal and
    // console takes, where an escape sequence would want one that knows it; but where the terminal
    // was narrowed under the line and wrapped it onto several rows, the rows it spans. Returns the end.
    char* blank(char* out);

    ByteSink& sink_;
    int fd_;
    std::size_t shown_ = 0;  // the characters of the line on the screen, 0 when none is
    char buffer_[Console::kCapacity + 3 * kProgressCapacity];
};

// A run's progress on a terminal: once the run has lasted a second, and then at most four times a
// second, the status line shows the entries so far, the bytes read and the rate. It is a stage of
// the I/O chain (io_chain.h), behind the read-ahead: the bytes pass unchanged, and every read that
// brings some advances it, on the thread that converts, which is the one that prints (in the
// batches the collector prints: there it advances as it is told, drawWhenTold()). A look at the
// clock per read, nothing allocated, no thread.
class ProgressMeter final : public ByteSource {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstShown{1000};
    static constexpr std::chrono::milliseconds kRedrawn{250};

    // `console` writes to `line`; `consoleFd` is asked for its width at every redraw;
    // `totalBytes` is -1 when unknown. `continues`, where the platform has job control, counts the
    // times the process went on after a stop (Ctrl-Z, then fg): the rate counts running time only.
    ProgressMeter(const Console& console, StatusLineSink& line, int consoleFd, std::int64_t totalBytes,
                  Clock::time_point start, const std::atomic<std::uint64_t>* continues = nullptr)
        : console_(console),
          line_(line),
          consoleFd_(consoleFd),
          continues_(continues),
          start_(start),
          lastRead_(start),
          due_(start + kFirstShown) {
        state_.totalBytes = totalBytes;
        if (continues_) continuesSeen_ = continues_->load(std::memory_order_relaxed);
    }

    // The entry number the run has reached, told by whoever converts: the line loop before each
    // block it reads (line_loop.h), on the thread that reads, just ahead of the read that may
    // redraw; the batches' collector as it retires each batch, which then draws the line itself.
    void tell(std::int64_t entries) {
        state_.entries = entries;
        if (drawsWhenTold_)
            advance(static_cast<std::size_t>(counted_.exchange(0, std::memory_order_relaxed)), Clock::now());
    }
    // From now on the reads only count their bytes, and the line is drawn as the entry number is
    // told, on the thread that tells it: for the batches, whose main thread reads while their
    // collector prints. Called before that thread starts.
    void drawWhenTold() { drawsWhenTold_ = true; }

    // Makes the meter the stage behind `upstream`, whose bytes it then passes on.
    ByteSource& tap(ByteSource& upstream) {
        upstream_ = &upstream;
        return *this;
    }
    std::ptrdiff_t read(char* data, std::size_t size) override {
        const std::ptrdiff_t got = upstream_->read(data, size);
        if (got > 0 && drawsWhenTold_)
            counted_.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
        else if (got > 0)
            advance(static_cast<std::size_t>(got), Clock::now());
        return got;
    }
    void cancel() override { upstream_->cancel(); }
    bool wouldWait() override { return upstream_->wouldWait(); }

    // `bytes` more were read at `now`.
    void advance(std::size_t bytes, Clock::time_point now);
    // Takes the line away and shows it no more: the screen then holds what it would without it.
    void finish();

private:
    ByteSource* upstream_ = nullptr;
    const Console& console_;
    StatusLineSink& line_;
    int consoleFd_;
    const std::atomic<std::uint64_t>* continues_;
    std::uint64_t continuesSeen_ = 0;
    ProgressState state_;
    Clock::time_point start_;
    // A stop falls between two reads: the time from the last read before it to the first after it
    // counts as stopped, not as running.
    Clock::time_point lastRead_;
    Clock::duration stopped_{};
    Clock::time_point due_;  // the next redraw, at the first read from then on
    bool finished_ = false;
    bool drawsWhenTold_ = false;
    std::atomic<std::uint64_t> counted_{0};  // bytes read and not yet drawn, where the line is drawn when told
};

}  // namespace frame
