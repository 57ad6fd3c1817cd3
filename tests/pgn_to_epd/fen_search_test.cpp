/*
 * Checks how the position part is cut out of a FEN tag, how one EPD record is written, and how a
 * converter pairs Site and FEN lines over a whole input. The first two are called directly, with a
 * tag or with filled fields, so a failure there points at one function. The converter runs go
 * through memory and compare both the output and the console text. The position text and the two
 * tag lines below are shared by these tests, so changing one of them changes expected results in
 * several tables.
 */
#include "pgn_to_epd/fen_search.h"

#include <gtest/gtest.h>

#include <string>

#include "pgn_to_epd/converter.h"
#include "test_support.h"

namespace {

using test_support::crlf;

// These strings are built at start-up in the order they stand, so the position must come before
// the FEN line that is joined from it.
const std::string P = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";
const std::string kSite = "[Site \"cE 35 pV e5 bM e5 A.017\"]\n";
const std::string kFen = "[FEN \"" + P + " 0 1\"]\n";

// The cut ends just before the fourth blank, and the value's first character is not looked at. So
// " a b c d e" keeps its leading blank and ends after d, while " a b c d" has only three blanks
// that count. Two blanks in a row count as two: "8/8 w  - x y" gives "8/8 w  -". The closing quote
// does not stop the search, so a blank in a comment behind the tag can be the fourth.
TEST(CutPositionPart, FourBlanksFromTheValuesSecondCharacter) {
    const struct {
        std::string line;
        const char* expected;  // nullptr: a blank is missing
    } cases[] = {
        {"[FEN \"" + P + " 0 1\"]\n", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3"},
        {"[FEN \"8/8/8/8/8/8/8/8 w - -\"]\n", nullptr},
        {"[FEN \"8/8/8/8/8/8/8/8 w - -\"] {a b}\n", "8/8/8/8/8/8/8/8 w - -\"]"},
        {"[FEN \"8/8 w  - x y\"]\n", "8/8 w  -"},
        {"[FEN \" a b c d\"]\n", nullptr},
        {"[FEN \" a b c d e\"]\n", " a b c d"},
        {"[FEN \"   \"]\n", nullptr},
        {"[FEN \"", nullptr},
        {"[FEN \" ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto got = pgn_to_epd::cutPositionPart(c.line, 0);
        if (c.expected) {
            // An assertion, not an expectation: it leaves the test before an empty result is
            // dereferenced in the next line.
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(c.expected, *got);
        } else {
            EXPECT_FALSE(got.has_value());
        }
    }
    // The second argument is the index of the tag's bracket in the line, here 2, after "x" and a
    // blank.
    EXPECT_EQ("8/8 w - -", pgn_to_epd::cutPositionPart("x [FEN \"8/8 w - - 0 1\"]", 2).value());
}

// The letters b, p and e each drop their own field. For the id, i sets aside the one found and g
// holds back the generated one: with i alone the entry number takes its place, with both there is
// no id, and g alone leaves a found id as it is.
TEST(WriteEpdRecord, EachFlagAndTheGeneratedId) {
    pgn_to_epd::EntryFields all;
    all.bmText.assign("e5"), all.idText.assign("A.017"), all.ceText.assign("35"), all.pvText.assign("e5");
    all.bmFound = all.idFound = all.ceFound = all.pvFound = true;
    pgn_to_epd::EntryFields none;
    const struct {
        // A reference to one of the two locals above, which must therefore be declared before the
        // table and outlive it.
        const pgn_to_epd::EntryFields& fields;
        const char* letters;
        // Used only for the generated id, padded with zeros to five digits: 42 becomes "00042",
        // and 40000 already fills them.
        std::int64_t entryNumber;
        const char* opcodes;
    } cases[] = {
        {all, "", 1, " bm e5; id \"A.017\"; ce 35; pv e5;"},
        {all, "ig", 1, " bm e5; ce 35; pv e5;"},
        {all, "i", 1, " bm e5; id \"00001\"; ce 35; pv e5;"},
        {all, "g", 1, " bm e5; id \"A.017\"; ce 35; pv e5;"},
        {all, "b", 1, " id \"A.017\"; ce 35; pv e5;"},
        {all, "p", 1, " bm e5; id \"A.017\"; ce 35;"},
        {all, "e", 1, " bm e5; id \"A.017\"; pv e5;"},
        {all, "bpeig", 1, ""},
        {none, "", 42, " id \"00042\";"},
        {none, "i", 40000, " id \"40000\";"},
        {none, "g", 42, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.letters) + " " + c.opcodes);
        frame::StringSink sink;
        frame::TextWriter output(sink, 64);
        pgn_to_epd::writeEpdRecord(output, P, c.fields, c.entryNumber, frame::parseOptions(c.letters));
        // The writer may still hold text in its buffer, so it is flushed before the sink is
        // compared.
        output.flush();
        EXPECT_EQ(P + c.opcodes + "\r\n", sink.bytes);
    }
}

// Every field at its longest, the id of 198, and the longest position part: a FEN tag that
// fills a line of the 1999-character cut, its fourth blank the last character. The rest of the
// tag comes as the next piece of the line and is passed over.
TEST(PgnToEpdConverter, TheLongestEpdLineIsWrittenWhole) {
    const std::string c7(7, 'c'), v7(7, 'v'), m7(7, 'm'), i198(198, 'i');
    const std::string site = "[Site \"cE " + c7 + " pV " + v7 + " bM " + m7 + " " + i198 + "\"]\n";
    // The subtracted numbers are the 6 characters of the tag's opening up to the quote, 1 for the
    // fourth blank and 6 for "a b c ". That leaves 1986 letters and a position of 1992 characters.
    const std::string position = "a b c " + std::string(1999 - 6 - 1 - 6, 'd');
    const std::string fen = "[FEN \"" + position + " 0 1\"]\n";
    // Guards the arithmetic above: 6 + 1992 puts the fourth blank at index 1998, which makes it
    // character 1999. If the cut length changes, this and both position lengths must follow.
    ASSERT_EQ(1999u, fen.find(" 0 1") + 1);
    pgn_to_epd::PgnToEpdConverter converter;
    const auto got = test_support::convertInMemory(converter, site + fen);
    // The items come back in the record's fixed order, bm, id, ce, pv, not in the order they had
    // in the Site line.
    EXPECT_EQ(position + " bm " + m7 + "; id \"" + i198 + "\"; ce " + c7 + "; pv " + v7 + ";\r\n", got.output);
    EXPECT_EQ("", got.console);
}

// The same line from fields written in, by a writer too small for it: the record is
// assembled in its own buffer, whole slots and all.
TEST(WriteEpdRecord, TheLongestLineThroughASmallWriter) {
    const std::string c7(7, 'c'), v7(7, 'v'), m7(7, 'm'), i198(198, 'i');
    // The same 1992 characters as in the test above. With the four fields and the line end the
    // record comes to 2235 bytes, far more than the writer's 64.
    const std::string position = "a b c " + std::string(1999 - 6 - 1 - 6, 'd');
    pgn_to_epd::EntryFields fields;
    fields.bmText.assign(m7), fields.idText.assign(i198), fields.ceText.assign(c7), fields.pvText.assign(v7);
    fields.bmFound = fields.idFound = fields.ceFound = fields.pvFound = true;
    frame::StringSink sink;
    frame::TextWriter output(sink, 64);
    pgn_to_epd::writeEpdRecord(output, position, fields, 1, frame::Options{});
    output.flush();
    EXPECT_EQ(position + " bm " + m7 + "; id \"" + i198 + "\"; ce " + c7 + "; pv " + v7 + ";\r\n", sink.bytes);
}

// One run of a new converter. The input is passed on as it stands, so a case that wants CR LF
// converts it itself, while both expected texts are converted before they are compared. A case
// that gives no letters runs without options.
struct ConvertCase {
    const char* name;
    std::string input;
    std::string output;   // with "\n"
    std::string console;  // with "\n"
    const char* letters = "";
};

// A Site line opens an entry, and the search for its FEN starts on the next line, so a FEN on the
// same line is not used. During the search a FEN goes before a Site on one line: "[Site "b"]"
// followed by a FEN completes entry a. Another Site line ends the search with a message and takes
// the next number, even when that line is itself dropped. After a record or a bad FEN, further FEN
// lines are passed over until a Site comes.
TEST(PgnToEpdConverter, StatesOfTheFenSearch) {
    const std::string record = P + " bm e5; id \"A.017\"; ce 35; pv e5;\n";
    const ConvertCase cases[] = {
        {"sevrak's record", kSite + "[Date \"1995.??.??\"]\n[Result \"0-1\"]\n[SetUp \"1\"]\n" + kFen + "0-1\n", record,
         ""},
        {"CR LF input", crlf(kSite + "[Date \"x\"]\n" + kFen), record, ""},
        {"FEN before the first Site is passed over", kFen + kSite + kFen, record, ""},
        {"FEN before each Site: the next game's FEN", kFen + "[Site \"a\"]\n" + kFen + "[Site \"b\"]\n",
         P + " id \"a\";\n", "entry 2: Unexpected end of file\n"},
        {"two Site lines in a row", "[Site \"a\"]\n[Site \"b\"]\n" + kFen, P + " id \"b\";\n",
         "entry 1 has no valid FEN position, skipping...\n"},
        {"a Site line dropped during the search", "[Site \"a\"]\n[Site \"cE 35\n" + kFen, "",
         "entry 1 has no valid FEN position, skipping...\nentry 2:skipping: strange cE: [Site \"cE 35\n\n"},
        {"Site and FEN on one line: the FEN is not used", "[Site \"a\"] " + kFen + "x\n" + kFen, P + " id \"a\";\n",
         ""},
        {"Site and FEN on one line at the end of the input", "[Site \"a\"] " + kFen, "",
         "entry 1: Unexpected end of file\n"},
        {"FEN and Site on one line during the search", "[Site \"a\"]\n[Site \"b\"] " + kFen + kFen, P + " id \"a\";\n",
         ""},
        {"FEN value of three blanks", "[Site \"a\"]\n[FEN \"   \"]\n", "",
         "skipping entry 1:Unexpected end of FEN string:\n[FEN \"   \"]\n\n"},
        {"FEN of four fields only", "[Site \"a\"]\n[FEN \"8/8/8/8/8/8/8/8 w - -\"]\n", "",
         "skipping entry 1:Unexpected end of FEN string:\n[FEN \"8/8/8/8/8/8/8/8 w - -\"]\n\n"},
        {"two FEN tags on one line: the first wins", "[Site \"a\"]\n[FEN \"a b c d e\"] [FEN \"" + P + " 0 1\"]\n",
         "a b c d id \"a\";\n", ""},
        {"two FEN tags with text between: the first wins",
         "[Site \"a\"]\n[FEN \"w x y z 0\"] {comment} [FEN \"" + P + " 0 1\"]\n", "w x y z id \"a\";\n", ""},
        {"a pV item alone, read with g", "[Site \"pV e5 \"]\n" + kFen, P + " pv e5;\n", "", "g"},
        {"a cE item alone, read with g", "[Site \"cE 35 \"]\n" + kFen, P + " ce 35;\n", "", "g"},
        {"end of input in the search", kSite + "[Date \"x\"]\n", "", "entry 1: Unexpected end of file\n"},
        {"Site line without a line end at the end", "[Site \"a\"]", "", "entry 1: Unexpected end of file\n"},
        {"fall-back Site: own entry number", "[Site \"x\"]\n" + kFen + "[Site \"?\"]\n" + kFen,
         P + " id \"x\";\n" + P + " id \"00002\";\n", ""},
        {"options b p e i g", kSite + kFen, P + "\n", "", "bpeig"},
        {"option i", kSite + kFen, P + " bm e5; id \"00001\"; ce 35; pv e5;\n", "", "i"},
        {"options i g", kSite + kFen, P + " bm e5; ce 35; pv e5;\n", "", "ig"},
        {"verbose", kSite + kFen, record,
         "entry 1:cE: >35< \nentry 1:pV: >e5< \nentry 1:bM: >e5< \nentry 1: id: >A.017< \n", "V"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The converter keeps its entry number and search state from line to line, so each case
        // needs its own to start at entry 1.
        pgn_to_epd::PgnToEpdConverter converter;
        const auto got = test_support::convertInMemory(converter, c.input, c.letters);
        EXPECT_EQ(crlf(c.output), got.output);
        // Compared in the cases without messages too, where the empty text shows that nothing was
        // reported.
        EXPECT_EQ(crlf(c.console), got.console);
    }
}

}  // namespace
