/*
 * Scans EPD lines and checks, byte for byte, the PGN record the writer makes of each, along with
 * the console text. The entry, its number, the raw line and the options used for the scan all go
 * on to the writer: the Site value is built from the entry, the number and the flags, and the raw
 * line is printed when the fall-back is taken. Two tests drive the whole converter instead, which
 * numbers the lines itself.
 */
#include "epd_to_pgn/pgn_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "epd_to_pgn/converter.h"
#include "test_support.h"

namespace {

using test_support::crlf;

const std::string P = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";

// Move counters in the input do not reach the record: " 0 31" follows the position whatever the
// line had. The result stands twice, as a tag and as the closing line.
std::string record(const std::string& site, const std::string& position, const char* result) {
    return site + "\n[Date \"1995.??.??\"]\n[Result \"" + result + "\"]\n[SetUp \"1\"]\n[FEN \"" + position +
           " 0 31\"]\n" + result + "\n";
}

struct WriteCase {
    const char* name;
    std::string line;
    const char* letters;
    std::int64_t entryNumber;
    std::string site;  // the Site line without its line end
    std::string console;
};

TEST(WritePgnRecord, CarrierLineFallBackAndResult) {
    const std::string all = P + " bm e5; id \"A.017\"; ce 35; pv e5 Nf3;\n";
    const std::string noId = P + " bm e5; ce 35; pv e5;\n";
    const std::string idOnly = P + " id \"A.017\";\n";
    // Site items come in the order ce, pv, bm, id, and each of the first three brings a trailing
    // blank. The number, padded to five digits, stands in for an id that is missing or switched
    // off by i, unless g drops it. The fall-back "?" depends on whether a ce, pv or bm was found,
    // not on whether its flag lets it through: "ce 35;" with "eg" gives an empty value.
    const WriteCase cases[] = {
        {"every item", all, "", 1, "[Site \"cE 35 pV e5 bM e5 A.017\"]", ""},
        {"no id gives the counter", noId, "", 12, "[Site \"cE 35 pV e5 bM e5 00012\"]", ""},
        {"no opcode gives the counter alone", P + "\n", "", 7, "[Site \"00007\"]", ""},
        {"counter past 32767 does not wrap", P + "\n", "", 40000, "[Site \"40000\"]", ""},
        {"counter of six digits", P + "\n", "", 123456, "[Site \"123456\"]", ""},
        {"no opcode, no counter: fall-back", P + "\n", "g", 3, "[Site \"?\"]",
         "Strange position 3: " + P + "\nWarning: Entry with id = ? generated!\n"},
        {"fall-back without a line end in the line", P + " 0 1", "g", 3, "[Site \"?\"]",
         "Strange position 3: " + P + " 0 1Warning: Entry with id = ? generated!\n"},
        {"id without infos or counter: fall-back", idOnly, "ig", 2, "[Site \"?\"]",
         "Strange position 2: " + idOnly + "Warning: Entry with id = ? generated!\n"},
        {"id without infos: the counter", idOnly, "i", 2, "[Site \"00002\"]", ""},
        {"a ce alone, no counter: the carrier", P + " ce 35;\n", "g", 2, "[Site \"cE 35 \"]", ""},
        {"a pv alone, no counter: the carrier", P + " pv e5 Nf3;\n", "g", 2, "[Site \"pV e5 \"]", ""},
        {"a bm alone, no counter: the carrier", P + " bm e5;\n", "g", 2, "[Site \"bM e5 \"]", ""},
        {"a ce alone, left out by its flag: still the carrier", P + " ce 35;\n", "eg", 2, "[Site \"\"]", ""},
        {"flags off but values found: empty value", noId, "bepg", 1, "[Site \"\"]", ""},
        {"flags pick the items", all, "bp", 1, "[Site \"cE 35 A.017\"]", ""},
        {"empty id ends in the last item's blank", P + " bm e5; id \"\";\n", "", 1, "[Site \"bM e5 \"]", ""},
        {"empty id alone: empty value", P + " id \"\";\n", "", 1, "[Site \"\"]", ""},
        {"blank before the bm semicolon", P + " bm e5 ; id \"x\";\n", "", 1, "[Site \"bM e5  x\"]", ""},
        {"bm of several moves", P + " bm Nf6 Bc5; id \"x1\";\n", "", 1, "[Site \"bM Nf6 Bc5 x1\"]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::CapturedConsole captured;
        const frame::Options options = frame::parseOptions(c.letters);
        epd_to_pgn::EpdEntry entry;
        ASSERT_TRUE(epd_to_pgn::scanEpdLine(c.line, c.entryNumber, options, captured.console, entry));
        frame::StringSink sink;
        // 64 bytes cannot hold a record, as its FEN line alone takes 68, so the output has to pass
        // through the buffer in pieces.
        frame::TextWriter output(sink, 64);
        epd_to_pgn::writePgnRecord(entry, c.entryNumber, c.line, options, output, captured.console);
        output.flush();
        EXPECT_EQ(crlf(record(c.site, P, "0-1")), sink.bytes);
        EXPECT_EQ(crlf(c.console), captured.sink.bytes);
    }
}

// The result names the side to move as the winner. The test for b is exact: w, B and even "-" all
// give 1-0.
TEST(WritePgnRecord, OnlyLowercaseBGivesBlackToMove) {
    const struct {
        const char* position;
        const char* result;
    } cases[] = {{"8/8 b - -", "0-1"}, {"8/8 w - -", "1-0"}, {"8/8 B - -", "1-0"}, {"8/8 - - -", "1-0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        epd_to_pgn::EpdToPgnConverter converter;
        const auto got = test_support::convertInMemory(converter, std::string(c.position) + " 0 1\n");
        EXPECT_EQ(crlf(record("[Site \"00001\"]", c.position, c.result)), got.output);
    }
}

// Every piece at its longest: a position part of 99, ce and pv of 7, a bm of 17 and an id of
// 95, written whole by a writer with room for it and by one too small (the record's own buffer).
TEST(WritePgnRecord, TheLongestRecordIsWrittenWhole) {
    const std::string position = std::string(93, 'p') + " b - -";
    const std::string c7(7, 'c'), v7(7, 'v'), m17(17, 'm'), i95(95, 'i');
    // The opcode order matters: a ce in front of the id, or a pv in front of the ce, would not be
    // found.
    const std::string line = position + " bm " + m17 + "; id \"" + i95 + "\"; ce " + c7 + "; pv " + v7 + ";\n";
    // The Site value is 138 characters long: 11 each for ce and pv, 21 for bm, blanks included,
    // and 95 for the id.
    const std::string expected =
        crlf(record("[Site \"cE " + c7 + " pV " + v7 + " bM " + m17 + " " + i95 + "\"]", position, "0-1"));
    for (const std::size_t capacity : {std::size_t{64}, std::size_t{1} << 14}) {
        SCOPED_TRACE(capacity);
        test_support::CapturedConsole captured;
        const frame::Options options;
        epd_to_pgn::EpdEntry entry;
        ASSERT_TRUE(epd_to_pgn::scanEpdLine(line, 1, options, captured.console, entry));
        // A value over its limit would merely be ignored and leave a shorter record, so all four
        // must be present for this to be the longest.
        ASSERT_TRUE(entry.bmFound && entry.idFound && entry.ceFound && entry.pvFound);
        frame::StringSink sink;
        frame::TextWriter output(sink, capacity);
        epd_to_pgn::writePgnRecord(entry, 1, line, options, output, captured.console);
        output.flush();
        EXPECT_EQ(expected, sink.bytes);
        EXPECT_EQ("", captured.sink.bytes);
    }
}

TEST(EpdToPgnConverter, RecordsFollowEachOtherAndSkippedLinesCount) {
    epd_to_pgn::EpdToPgnConverter converter;
    // The empty second line gives no record but still uses up number 2, as its message shows. The
    // third has an id, so its own number does not appear.
    const auto got = test_support::convertInMemory(converter, "8/8 w - - bm e4;\r\n\r\n8/8 b - - id \"z\";\r\n");
    EXPECT_EQ(crlf(record("[Site \"bM e4 00001\"]", "8/8 w - -", "1-0") + record("[Site \"z\"]", "8/8 b - -", "0-1")),
              got.output);
    EXPECT_EQ(crlf("skipping entry 2:Unexpected end of FEN string:\n\n\n"), got.console);
}

}  // namespace
