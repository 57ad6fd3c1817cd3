#pragma once

#include <cstddef>

#include "frame/io/byte_stream.h"

namespace frame {

// The input's bytes with a UTF-8 byte-order mark (EF BB BF) at its very start left out, as if
// the input began behind it. A mark anywhere else, or a start that only begins like one, is text.
// The mark may arrive in several reads (a pipe): its bytes are held until they are known to be the
// mark or text.
class ByteOrderMarkSkip final : public ByteSource {
public:
    explicit ByteOrderMarkSkip(ByteSource& source) : source_(source) {}

    std::ptrdiff_t read(char* data, std::size_t size) override;
    bool wouldWait() override { return started_ && headServed_ == headSize_ && headEnd_ > 0 && source_.wouldWait(); }

private:
    // The first read, with the mark taken off when it is there.
    std::ptrdiff_t readStart(char* data, std::size_t size);

    ByteSource& source_;
    bool started_ = false;
    char head_[3] = {};
    std::size_t headSize_ = 0;
    std::size_t headServed_ = 0;
    std::ptrdiff_t headEnd_ = 1;  // what the source said while the head was gathered: 0 end, -1 error
};

}  // namespace frame
