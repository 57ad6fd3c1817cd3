#include "frame/io/byte_order_mark.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using test_support::Lines;

// The mark at the very start, read through the line reader as in a run, wherever the reads and the
// blocks cut it: passed over once, before the 1999-character cut counts; anything else is text.
TEST(ByteOrderMarkSkip, OnlyAMarkAtTheVeryStartIsPassedOverAtEveryBlockEdge) {
    const std::string x1999(1999, 'x');
    const struct {
        const char* name;
        std::string input;
        Lines expected;
    } cases[] = {
        {"byte-order mark at the start is passed over",
         "\xEF\xBB\xBF"
         "ab\ncd\n",
         {"ab\n", "cd\n"}},
        {"byte-order mark alone", "\xEF\xBB\xBF", {}},
        {"byte-order mark, then the cut", "\xEF\xBB\xBF" + x1999 + "\n", {x1999, "\n"}},
        {"a second mark is text",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "a\n",
         {"\xEF\xBB\xBF"
          "a\n"}},
        {"a mark behind the start is text",
         "a\n\xEF\xBB\xBF"
         "b\n",
         {"a\n",
          "\xEF\xBB\xBF"
          "b\n"}},
        {"the mark's first two bytes are text",
         "\xEF\xBB"
         "a\n",
         {"\xEF\xBB"
          "a\n"}},
        {"the mark's first byte, then the end", "\xEF", {"\xEF"}},
        {"Ctrl-Z behind the mark",
         "\xEF\xBB\xBF\x1a"
         "a\n",
         {}},
    };
    for (const auto& c : cases) test_support::expectLinesAtEveryEdge(c.name, c.input, c.expected);
}

}  // namespace
