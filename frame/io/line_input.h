#pragma once

#include <cstddef>
#include <string_view>

namespace frame {

// Where a converter takes its lines from: the line reader over the input, or, when batches of
// lines are converted side by side, a batch of lines that the line reader has split already.
// Either way a line is as the reader delivers it: zero-terminated, its line end folded to "\n".
class LineInput {
public:
    virtual ~LineInput() = default;

    // Stores the next line and returns true; returns false once there is none, and keeps doing so.
    virtual bool readLine() = 0;

    // The line as the converters see it: up to its first zero byte, which hides the rest.
    std::string_view text() const { return {lineData_, visibleSize_}; }
    // Every character stored for the line, zero bytes included.
    std::string_view stored() const { return {lineData_, storedSize_}; }

    // After readLine() has said false: true when the lines ended only for this converter, in
    // front of a line that begins an entry whatever the converter was doing (the next batch's
    // first), where the input itself goes on. False at the end of the input.
    bool endsBeforeEntry() const { return endsBeforeEntry_; }
    // After readLine() has said false: true when the lines ended because the run was stopped
    // (Ctrl-C, or a write of the output failed), not because the input did. The entry in progress
    // then ends with the run, and nothing is wrong with it.
    virtual bool stopped() const { return false; }

protected:
    LineInput() = default;
    LineInput(const LineInput&) = default;
    LineInput& operator=(const LineInput&) = default;

    const char* lineData_ = "";
    std::size_t storedSize_ = 0;
    std::size_t visibleSize_ = 0;
    bool endsBeforeEntry_ = false;
};

}  // namespace frame
