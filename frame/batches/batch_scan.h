#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/convert/converter.h"

namespace frame {

// Looks at the input's bytes as they come, before the line reader splits them, for where a batch
// may end and how many entries it begins. A batch always begins where the line reader begins a
// line; every byte after a "\n" is such a place. What these functions say about a run of bytes
// holds for the lines the reader will hand over, as long as no line runs to `longLine` bytes or
// more: the reader cuts those into pieces, and then the count is not known from the bytes.

// The entries that the lines in `bytes` begin, for `converter`, and whether that is the number the
// converters will count. It is not where a line is long, where a line with the converter's entry
// mark holds a zero byte (the reader's text ends there) or may begin an entry or not.
struct EntryCount {
    std::int64_t entries = 0;
    bool exact = true;
};
EntryCount countEntries(std::string_view bytes, const LineConverter& converter, std::size_t longLine);

// True when the whole line `line` (its "\n" included, where it has one) begins an entry whatever
// the converter was doing before it.
bool beginsAfresh(std::string_view line, const LineConverter& converter, std::size_t longLine);

// The first place from `from` on (at least 1) where the lines in `bytes` can be cut into batches,
// each converted afresh: the start of a whole line that beginsAfresh(). npos when there is none
// in `bytes` yet.
std::size_t findCut(std::string_view bytes, std::size_t from, const LineConverter& converter, std::size_t longLine);

// The last such place from `from` on (at least 1), found from the end backwards, so that a batch
// read to its full size is cut a line or an entry before its end and little is left to carry into
// the next one. npos when there is none.
std::size_t findLastCut(std::string_view bytes, std::size_t from, const LineConverter& converter, std::size_t longLine);

// The place behind the last "\n" of `bytes`, or 0.
std::size_t behindLastLineEnd(std::string_view bytes);

}  // namespace frame
