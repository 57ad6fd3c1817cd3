#include "frame/batches/batch_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "frame/text/line_ends.h"
#include "frame/text/search.h"
#include "frame/text/text_mode.h"

namespace frame {

namespace {
// How the bytes' lines end: the number of "\n", and whether a run of `longLine` bytes or more goes
// without one.
struct LineEnds {
    std::int64_t count = 0;
    bool hasLongLine = false;
};

// 16-byte compares, so that the main thread spends a fraction of a nanosecond on a byte: it
// looks at every byte of the input once more before the converters do.
LineEnds scanLineEnds(std::string_view bytes, std::size_t longLine) {
    LineEnds ends;
    const char* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t start = 0;  // where the line in progress began
    std::size_t i = 0;
    // Within 16 bytes no run is long: only the run up to the first line end of each is measured.
    if (longLine >= 16) {
        for (; i + 16 <= n; i += 16) {
            const unsigned mask = lineEndMask(p + i);
            if (!mask) continue;
            for (unsigned m = mask; m; m &= m - 1) ++ends.count;  // mostly one: no popcount call
            if (i + static_cast<std::size_t>(std::countr_zero(mask)) - start >= longLine) ends.hasLongLine = true;
            start = i + 32 - static_cast<std::size_t>(std::countl_zero(mask));
        }
    }
    for (; i < n; ++i) {
        if (p[i] != '\n') continue;
        ++ends.count;
        if (i - start >= longLine) ends.hasLongLine = true;
        start = i + 1;
    }
    if (n - start >= longLine) ends.hasLongLine = true;
    return ends;
}

// Where the line that holds the byte at `at` begins; for `at` at the end, behind the last "\n".
std::size_t lineStart(std::string_view bytes, std::size_t at) {
    while (at > 0 && bytes[at - 1] != '\n') --at;
    return at;
}

// Where the line that holds the byte at `at` ends, its "\n" included; npos when it has none.
std::size_t lineEnd(std::string_view bytes, std::size_t at) {
    if (at >= bytes.size()) return npos;
    const void* lf = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
    return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1 : npos;
}

// Whether a run of `longLine` bytes or more goes without a "\n", found without looking at every
// byte: every such run holds a whole stretch of half as many without one, and only the run around
// such a stretch is measured. One short search for a line end a stretch, where the line ends need
// not be counted.
bool holdsLongLine(std::string_view bytes, std::size_t longLine) {
    const std::size_t stretch = std::max<std::size_t>(longLine / 2, 1);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min(stretch, bytes.size() - at);
        if (std::memchr(bytes.data() + at, '\n', n)) {
            at += n;
            continue;
        }
        const std::size_t end = lineEnd(bytes, at);
        const std::size_t runEnd = end == npos ? bytes.size() : end - 1;
        if (runEnd - lineStart(bytes, at) >= longLine) return true;
        at = end == npos ? bytes.size() : end;
    }
    return false;
}

// The line as the converters will see it: up to its first zero byte.
std::string_view visiblePart(std::string_view line) {
    return line.substr(0, text_mode::visibleSize(line.data(), line.size()));
}
}  // namespace

EntryCount countEntries(std::string_view bytes, const LineConverter& converter, std::size_t longLine) {
    EntryCount count;
    const std::string_view mark = converter.entryMark();
    if (mark.empty()) {
        const LineEnds ends = scanLineEnds(bytes, longLine);
        count.exact = !ends.hasLongLine;
        count.entries = ends.count + (bytes.empty() || bytes.back() == '\n' ? 0 : 1);
        return count;
    }
    for (std::size_t at = findText(bytes, mark); at != npos;) {
        const std::size_t end = lineEnd(bytes, at);
        const std::size_t stop = end == npos ? bytes.size() : end;
        const std::size_t start = lineStart(bytes, at);
        switch (converter.bearing(visiblePart(bytes.substr(start, stop - start)))) {
            case LineBearing::beginsEntry:
                ++count.entries;
                break;
            case LineBearing::mayBeginEntry:
                count.exact = false;
                break;
            case LineBearing::other:
                break;
        }
        at = stop < bytes.size() ? findText(bytes, mark, stop) : npos;
    }
    // Looked for behind the search for the marks, which has brought the batch's bytes into this
    // thread's cache, and only while the count still holds: ahead of it, each stretch's search
    // waited for its bytes to come from the thread that had read them. The converters' clocks
    // around the count, 11 runs each, median: 37.5 ms against 41.4 on the 1M records, 8.9 against
    // 10.5 on the 100k games.
    if (count.exact) count.exact = !holdsLongLine(bytes, longLine);
    return count;
}

bool beginsAfresh(std::string_view line, const LineConverter& converter, std::size_t longLine) {
    if (converter.entryMark().empty()) return true;
    const std::size_t text = !line.empty() && line.back() == '\n' ? line.size() - 1 : line.size();
    return text < longLine && converter.bearing(visiblePart(line)) == LineBearing::beginsEntry;
}

std::size_t findCut(std::string_view bytes, std::size_t from, const LineConverter& converter, std::size_t longLine) {
    if (from == 0) from = 1;
    if (from > bytes.size()) return npos;
    const std::string_view mark = converter.entryMark();
    if (mark.empty()) {
        return lineEnd(bytes, from - 1);
    }
    for (std::size_t at = findText(bytes, mark, from); at != npos;) {
        const std::size_t end = lineEnd(bytes, at);
        if (end == npos) return npos;  // not whole yet
        const std::size_t start = lineStart(bytes, at);
        if (start > 0 && beginsAfresh(bytes.substr(start, end - start), converter, longLine)) return start;
        at = end < bytes.size() ? findText(bytes, mark, end) : npos;
    }
    return npos;
}

std::size_t findLastCut(std::string_view bytes, std::size_t from, const LineConverter& converter,
                        std::size_t longLine) {
    from = std::max<std::size_t>(from, 1);
    std::size_t end = behindLastLineEnd(bytes);  // only a whole line can be looked at
    if (converter.entryMark().empty()) return end >= from ? end : npos;
    while (end > from) {
        const std::size_t start = lineStart(bytes, end - 1);
        if (start < from) break;
        if (beginsAfresh(bytes.substr(start, end - start), converter, longLine)) return start;
        end = start;
    }
    return npos;
}

std::size_t behindLastLineEnd(std::string_view bytes) { return lineStart(bytes, bytes.size()); }

}  // namespace frame
