/*
 * Checks how a byte stream is cut into lines: an LF ends a line and stays on it, CR LF reads as
 * LF, Ctrl-Z ends the input, and a line too long for the buffer comes out in pieces. Tables of
 * inputs run with several read and block sizes, so a rule must hold wherever the bytes are split.
 * Other tests drive a reader directly: readLine() fetches a line, and text() and stored() then
 * show it.
 */
#include "frame/io/line_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/io/byte_stream.h"
#include "test_support.h"

namespace {

using test_support::Lines;
using test_support::Part;
using test_support::readLines;

std::string x(std::size_t n) { return std::string(n, 'x'); }

TEST(LineReader, TextModeRulesAndTheCutHoldAtEveryBlockEdge) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string input;
        // A piece holds at most 1999 characters, its LF among them. So 1998 and LF stay whole,
        // 1999 and LF leave the LF as a line of its own, and 4000 and LF give 1999 + 1999 + 2, the
        // last piece with the LF.
        Lines expected;
    } cases[] = {
        {"LF", "a\nb\n", {"a\n", "b\n"}},
        {"CR LF reads as LF", "a\r\nb\r\n", {"a\n", "b\n"}},
        {"lone CR is a character", "a\rb\n", {"a\rb\n"}},
        {"CR as the last byte", "a\r", {"a\r"}},
        {"CR CR LF keeps the first CR", "a\r\r\n", {"a\r\n"}},
        {"CR before Ctrl-Z is a character", "a\r\x1a\n", {"a\r"}},
        {"Ctrl-Z mid-line ends the input",
         "ab\x1a"
         "cd\nef\n",
         {"ab"}},
        {"Ctrl-Z at a line start", "ab\n\x1a\ncd", {"ab\n"}},
        {"zero byte is stored", "a\0b\n"s, {"a\0b\n"s}},
        {"no final line end", "ab\ncd", {"ab\n", "cd"}},
        {"empty input", "", {}},
        {"empty lines", "\n\r\n\n", {"\n", "\n", "\n"}},
        {"1998 and LF", x(1998) + "\n", {x(1998) + "\n"}},
        {"1998 and CR LF", x(1998) + "\r\n", {x(1998) + "\n"}},
        {"1999 and LF", x(1999) + "\n", {x(1999), "\n"}},
        {"1999 and CR LF", x(1999) + "\r\n", {x(1999), "\n"}},
        // The cut holds for a long line behind another one in the same block, as for the first.
        {"a line end, then 1999 and LF", "\n" + x(1999) + "\n", {"\n", x(1999), "\n"}},
        {"2000 and LF", x(2000) + "\n", {x(1999), "x\n"}},
        {"4000 and LF", x(4000) + "\n", {x(1999), x(1999), "xx\n"}},
        {"1998, CR, more", x(1998) + "\ry\n", {x(1998) + "\r", "y\n"}},
        {"2000 without line end", x(2000), {x(1999), "x"}},
        // Found by fuzzing: a CR kept back at a block edge, then the end of the input.
        {"lines, then a CR as the last byte", "\n\nbc`dck\r", {"\n", "\n", "bc`dck\r"}},
    };
    for (const auto& c : cases) test_support::expectLinesAtEveryEdge(c.name, c.input, c.expected);
}

TEST(LineReader, CapacityIsAParameter) {
    // Capacity 5 leaves four characters to a piece: abcd, then efg and the LF, with CR LF counted
    // as one.
    EXPECT_EQ((Lines{"abcd", "efg\n", "hi\n"}), readLines("abcdefg\r\nhi\n", 1, 3, 5));
    // abc and the LF are just four, so the line stays whole only if the CR takes no place.
    EXPECT_EQ((Lines{"abc\n", "d\n"}), readLines("abc\r\nd\n", 1, 3, 5));
}

TEST(LineReader, ZeroByteHidesTheRestOfTheLine) {
    // The length is given because a view made from the literal alone would end at its first zero
    // byte.
    frame::MemorySource source(std::string_view("ab\0cd\n\0x\n", 9));
    frame::LineReader reader(source);
    ASSERT_TRUE(reader.readLine());
    EXPECT_EQ("ab", reader.text());
    EXPECT_EQ(6u, reader.stored().size());
    ASSERT_TRUE(reader.readLine());
    EXPECT_EQ("", reader.text());
}

// The visible text of each line, at every block edge: the zero byte is tracked on every path
// that stores bytes, the last line without a line end and the pieces of the cut included.
TEST(LineReader, ZeroByteHidesTheRestAtEveryBlockEdge) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string input;
        // A zero hides only the rest of its own piece. In the first cut line, a, the zero and 1997
        // x fill the 1999 places, so three x and the LF are left for the next piece, which shows
        // in full.
        Lines visible;
    } cases[] = {
        {"last line without a line end", "ab\ncd\0ef"s, {"ab\n", "cd"}},
        {"last line without a line end, zero first", "ab\n\0ef"s, {"ab\n", ""}},
        {"a zero in the first piece of a cut line", "a\0"s + x(2000) + "\n", {"a", "xxx\n"}},
        {"a zero in the last piece of a cut line", x(1999) + "b\0c\n"s, {x(1999), "b"}},
        {"zero in one line only", "a\0b\ncd\n"s, {"a", "cd\n"}},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, static_cast<std::size_t>(-1)}) {
            for (std::size_t block : {std::size_t{2}, std::size_t{5}, frame::kBlockSize}) {
                SCOPED_TRACE(std::string(c.name) + " chunk " + std::to_string(chunk) + " block " +
                             std::to_string(block));
                EXPECT_EQ(c.visible, readLines(c.input, chunk, block, frame::LineReader::kLineCapacity, Part::text));
            }
        }
    }
}

TEST(LineReader, EndOfInputLeavesTheLastLineInTheBuffer) {
    frame::MemorySource source("first\nlast");
    frame::LineReader reader(source);
    ASSERT_TRUE(reader.readLine());
    ASSERT_TRUE(reader.readLine());
    EXPECT_FALSE(reader.readLine());
    EXPECT_FALSE(reader.readLine());
    EXPECT_EQ("last", reader.text());
}

// Delivers its text, then fails.
class FailingSource final : public frame::ByteSource {
public:
    explicit FailingSource(std::string_view text) : text_(text) {}
    std::ptrdiff_t read(char* data, std::size_t size) override {
        if (done_) return -1;
        // Only the first read delivers, so a text longer than `size` would lose its rest; the
        // test's text has to fit one read.
        done_ = true;
        const std::size_t n = std::min(size, text_.size());
        text_.copy(data, n);
        return static_cast<std::ptrdiff_t>(n);
    }

private:
    std::string_view text_;
    bool done_ = false;
};

// An unfinished last line is returned at a normal end of input, but not after a read error: thr
// may be half a line, so it is dropped.
TEST(LineReader, ReadErrorEndsTheInputAndDropsTheLineInProgress) {
    FailingSource source("one\ntwo\nthr");
    frame::LineReader reader(source);
    Lines lines;
    while (reader.readLine()) lines.emplace_back(reader.text());
    EXPECT_EQ((Lines{"one\n", "two\n"}), lines);
    EXPECT_TRUE(reader.readError());
    EXPECT_FALSE(reader.readLine());
    // After the dropped line, too, the buffer has its zero byte just where text() ends.
    EXPECT_EQ(std::strlen(reader.stored().data()), reader.text().size());
}

}  // namespace
