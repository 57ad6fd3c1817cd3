#include "frame/console/terminal_text.h"

#include <cstring>

namespace frame {

namespace {

// The length of the control that begins at `at`, 0 for a byte that passes: 2 for a C1 control in
// UTF-8, 1 for a C0 control or DEL. The CR of a CR LF pair passes, and so does its LF.
std::size_t controlAt(const unsigned char* at, const unsigned char* end) {
    const unsigned char c = *at;
    if (c == 0xC2) return end - at > 1 && at[1] >= 0x80 && at[1] <= 0x9F ? 2 : 0;
    if (c == 0x7F) return 1;
    if (c >= 0x20 || c == '\t') return 0;
    if (c == '\r') return end - at > 1 && at[1] == '\n' ? 0 : 1;
    if (c == '\n') return 0;  // the second byte of a CR LF: a lone LF is caught at its CR's place
    return 1;
}

}  // namespace

bool VisibleControlsSink::write(const char* data, std::size_t size) {
    const auto* at = reinterpret_cast<const unsigned char*>(data);
    const auto* end = at + size;
    // Each byte in the shown form takes four: a run of text goes out in one piece, a control as
    // its "\xHH" behind it, gathered in a small buffer so that a quoted line takes a few writes.
    char shown[512];
    std::size_t used = 0;
    bool written = true;
    auto put = [&](const char* bytes, std::size_t n) {
        if (used + n > sizeof shown) {
            written = sink_.write(shown, used) && written;
            used = 0;
        }
        if (n > sizeof shown) {
            written = sink_.write(bytes, n) && written;
            return;
        }
        std::memcpy(shown + used, bytes, n);
        used += n;
    };
    const unsigned char* text = at;
    bool afterCr = false;
    for (; at < end; ++at) {
        // An LF that no CR came right before is the input's, not a line end of the console.
        const std::size_t control = *at == '\n' && !afterCr ? 1 : controlAt(at, end);
        afterCr = *at == '\r' && control == 0;
        if (control == 0) continue;
        put(reinterpret_cast<const char*>(text), static_cast<std::size_t>(at - text));
        for (std::size_t i = 0; i < control; ++i) {
            static constexpr char kHex[] = "0123456789abcdef";
            const char escaped[4] = {'\\', 'x', kHex[at[i] >> 4], kHex[at[i] & 0xF]};
            put(escaped, sizeof escaped);
        }
        at += control - 1;
        text = at + 1;
    }
    if (text == reinterpret_cast<const unsigned char*>(data)) return sink_.write(data, size);
    put(reinterpret_cast<const char*>(text), static_cast<std::size_t>(end - text));
    if (used > 0) written = sink_.write(shown, used) && written;
    return written;
}

bool NativeLineEndSink::write(const char* data, std::size_t size) {
#ifdef _WIN32
    return sink_.write(data, size);
#else
    // The text-mode writer made every line end CR LF: each such CR goes.
    bool written = true;
    while (size > 0) {
        const void* cr = std::memchr(data, '\r', size);
        std::size_t n = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : size;
        const bool lineEnd = cr && n + 1 < size && data[n + 1] == '\n';
        if (!lineEnd && cr) ++n;  // a CR of the text itself stays
        if (n > 0) written = sink_.write(data, n) && written;
        data += n + (lineEnd ? 1 : 0);
        size -= n + (lineEnd ? 1 : 0);
    }
    return written;
#endif
}

}  // namespace frame
