// The byte scans that place the batches' cuts and count the entries in front of them, against
// what the line reader and the converters make of the same bytes.
#include "frame/batches/batch_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "epd_to_pgn/converter.h"
#include "frame/text/search.h"
#include "pgn_to_epd/converter.h"

namespace {

using namespace std::string_literals;

// The byte scans, on lines of at most 15 characters before the reader cuts them (longLine 16).
constexpr std::size_t kLong = 16;
const epd_to_pgn::EpdToPgnConverter kSevrak;
const pgn_to_epd::PgnToEpdConverter kQuorlin;

TEST(CountEntries, LinesForSevrakSiteLinesForQuorlinAndWhenTheBytesDoNotTell) {
    const struct {
        const frame::LineConverter& converter;
        std::string bytes;
        std::int64_t entries;
        bool exact;
    } cases[] = {
        {kSevrak, "", 0, true},
        {kSevrak, "a\nb\n", 2, true},
        {kSevrak, "a\nb", 2, true},
        {kSevrak, "\n\r\n", 2, true},
        {kSevrak, "a\rb\n", 1, true},
        {kSevrak, "a\0b\nc\n"s, 2, true},
        {kSevrak, "123456789012345\n", 1, true},
        {kSevrak, "1234567890123456\n", 1, false},  // read as two lines
        {kSevrak, "a\n1234567890123456", 2, false},
        // The same across the 16-byte steps of the scan.
        {kSevrak, "abcdefghijklmno\nabcdefghijklmno\nabcdefghijklmno\n", 3, true},
        {kSevrak, "ab\nabcdefghijklmnop\nab\n", 3, false},
        {kQuorlin, "", 0, true},
        {kQuorlin, "[Site \"\n", 1, true},
        {kQuorlin, "[Site \"\n[Site \"\n[FEN \"\n", 2, true},
        {kQuorlin, "x\n[Site \"", 1, true},
        {kQuorlin, "x[Site \"\n", 1, true},
        {kQuorlin, "[Site \"[Site \"\n", 1, true},
        {kQuorlin, "[Site \"\r\n[Event \"\r\n", 1, true},
        // What a Site line with a FEN tag does depends on whether an entry waits for one.
        {kQuorlin, "[Site \"\n[Site \"[FEN \"\n", 1, false},
        {kQuorlin, "[FEN \"[Site \"\n", 0, false},
        // A zero byte hides the rest of its line: the FEN tag behind it, or the Site tag.
        {kQuorlin, "[Site \"\0[FEN \"\n"s, 1, true},
        {kQuorlin, "\0[Site \"\n"s, 0, true},
        {kQuorlin, "[Si\0te \"\n"s, 0, true},
        {kQuorlin, "[Site \"\0\n[Site \"\n"s, 2, true},
        // A long line arrives in pieces, each a line of its own, a Site tag perhaps in the second.
        {kQuorlin, "[Site \"abcdefgh\n", 1, true},
        {kQuorlin, "[Site \"abcdefghi\n", 1, false},
        {kQuorlin, "abcdefghi[Site \"\n", 0, false},
        {kQuorlin, "[Site \"\n1234567890123456\n", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c.converter == &kSevrak ? "sevrak: " + c.bytes : "quorlin: " + c.bytes);
        const frame::EntryCount count = frame::countEntries(c.bytes, c.converter, kLong);
        EXPECT_EQ(c.exact, count.exact);
        if (c.exact) {
            EXPECT_EQ(c.entries, count.entries);
        }
    }
}

TEST(BeginsAfresh, EveryLineForSevrakASiteLineWithoutAFenTagForQuorlin) {
    const struct {
        const frame::LineConverter& converter;
        std::string line;
        bool fresh;
    } cases[] = {
        {kSevrak, "", true},
        {kSevrak, "abc\n", true},
        {kSevrak, "1234567890123456789\n", true},
        {kQuorlin, "[Site \"\n", true},
        {kQuorlin, "[Site \"", true},
        {kQuorlin, "x[Site \"\r\n", true},
        {kQuorlin, "[Site \"\0[FEN \"\n"s, true},
        {kQuorlin, "[Site \"[FEN \"\n", false},
        {kQuorlin, "[FEN \"[Site \"\n", false},
        {kQuorlin, "\0[Site \"\n"s, false},
        {kQuorlin, "[Event \"\n", false},
        {kQuorlin, "\n", false},
        {kQuorlin, "[Site \"abcdefgh\n", true},
        {kQuorlin, "[Site \"abcdefghi\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c.converter == &kSevrak ? "sevrak: " + c.line : "quorlin: " + c.line);
        EXPECT_EQ(c.fresh, frame::beginsAfresh(c.line, c.converter, kLong));
    }
}

TEST(FindCut, TheStartOfTheFirstWholeLineFromThePlaceOnThatBeginsAfresh) {
    const std::string s = "[Site \"\n";  // 8 bytes
    const struct {
        const frame::LineConverter& converter;
        std::string bytes;
        std::size_t from;
        std::size_t cut;
    } cases[] = {
        {kSevrak, "ab\ncd\n", 0, 3},
        {kSevrak, "ab\ncd\n", 1, 3},
        {kSevrak, "ab\ncd\n", 3, 3},
        {kSevrak, "ab\ncd\n", 4, 6},
        {kSevrak, "ab\ncd", 4, frame::npos},
        {kSevrak, "ab\ncd\n", 7, frame::npos},
        {kSevrak, "", 0, frame::npos},
        {kQuorlin, s, 0, frame::npos},  // the batch's own first line is no cut
        {kQuorlin, s + s, 1, 8},
        {kQuorlin, s + s, 8, 8},
        {kQuorlin, s + s, 9, frame::npos},
        {kQuorlin, s + "[Site \"", 1, frame::npos},  // not whole yet
        {kQuorlin, "a\n[FEN \"[Site \"\n" + s, 1, 16},
        {kQuorlin, "a\nb[Site \"\n", 1, 2},
        {kQuorlin, "a\n[Site \"\0[FEN \"\n"s, 1, 2},
        {kQuorlin, "a\n\0[Site \"\n"s + s, 1, 11},
        {kQuorlin, "a\n[Site \"abcdefghi\n" + s, 1, 19},
        {kQuorlin, "a\n[Event \"\n\n", 1, frame::npos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((&c.converter == &kSevrak ? "sevrak: " : "quorlin: ") + c.bytes + " from " +
                     std::to_string(c.from));
        EXPECT_EQ(c.cut, frame::findCut(c.bytes, c.from, c.converter, kLong));
    }
}

// The last cut from a place on is the last place there that the forward search names as itself.
TEST(FindLastCut, TheLastPlaceFromThePlaceOnWhereTheForwardSearchWouldCut) {
    const std::string s = "[Site \"\n";
    const struct {
        const frame::LineConverter& converter;
        std::string bytes;
    } cases[] = {
        {kSevrak, ""},
        {kSevrak, "ab"},
        {kSevrak, "ab\ncd\n"},
        {kSevrak, "ab\ncd\nef"},
        {kQuorlin, s},
        {kQuorlin, s + s + "a\n" + s + "[Site \""},
        {kQuorlin, "a\n[FEN \"[Site \"\n" + s + "b\n"},
        {kQuorlin, "a\n\0[Site \"\n"s + s + "[Site \"abcdefghi\n"},
        {kQuorlin, "a\n[Event \"\n\n"},
    };
    for (const auto& c : cases) {
        for (std::size_t from = 0; from <= c.bytes.size() + 1; ++from) {
            std::size_t last = frame::npos;
            for (std::size_t at = std::max<std::size_t>(from, 1); at <= c.bytes.size(); ++at)
                if (frame::findCut(c.bytes, at, c.converter, kLong) == at) last = at;
            SCOPED_TRACE((&c.converter == &kSevrak ? "sevrak: " : "quorlin: ") + c.bytes + " from " +
                         std::to_string(from));
            EXPECT_EQ(last, frame::findLastCut(c.bytes, from, c.converter, kLong));
        }
    }
}

TEST(BehindLastLineEnd, ThePlaceBehindTheLastLf) {
    const struct {
        const char* bytes;
        std::size_t place;
    } cases[] = {
        {"", 0}, {"ab", 0}, {"\n", 1}, {"ab\n", 3}, {"a\nb", 2}, {"a\r\nb\r", 3}, {"a\n\nb\rc", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(c.place, frame::behindLastLineEnd(c.bytes));
    }
}

}  // namespace
