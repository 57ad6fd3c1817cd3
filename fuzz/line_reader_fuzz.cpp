// The line reader over arbitrary bytes, at small block and line sizes so that every edge is
// reached: each line fits the buffer and is terminated, and the pieces joined give back the
// input as text mode translates it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/io/byte_order_mark.h"
#include "frame/io/byte_stream.h"
#include "frame/io/line_reader.h"

namespace {

// Text mode, one byte at a time, behind a byte-order mark at the start: the reference the block-wise reader must match.
std::string translate(std::string_view raw) {
    if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1a') break;
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    return text;
}

void check(std::string_view raw, std::size_t lineCapacity, std::size_t blockSize, std::size_t chunk) {
    frame::MemorySource source(raw, chunk);
    frame::ByteOrderMarkSkip markSkip(source);
    frame::LineReader reader(markSkip, lineCapacity, blockSize);
    std::string joined;
    while (reader.readLine()) {
        const std::string_view line = reader.stored();
        if (line.empty() || line.size() > lineCapacity - 1 || line.data()[line.size()] != '\0') std::abort();
        // Only the last piece of a line ends in "\n", and only a full piece may lack it.
        const std::size_t lf = line.find('\n');
        if (lf != std::string_view::npos && lf != line.size() - 1) std::abort();
        if (lf == std::string_view::npos && line.size() != lineCapacity - 1 &&
            joined.size() + line.size() != translate(raw).size())
            std::abort();
        if (reader.text().size() != std::strlen(line.data())) std::abort();
        joined += line;
    }
    if (reader.readError() || reader.readLine()) std::abort();
    if (joined != translate(raw)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the sizes; the rest is the input.
    const std::size_t lineCapacity = 2 + (data[0] & 0x0f);
    const std::size_t blockSize = 2 + ((data[0] >> 4) & 0x07);
    const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
    check(raw, lineCapacity, blockSize, (data[0] & 0x80) ? 1 : static_cast<std::size_t>(-1));
    check(raw, frame::LineReader::kLineCapacity, frame::kBlockSize, static_cast<std::size_t>(-1));
    return 0;
}
