/*
 * Decodes Site lines whose value carries cE, pV and bM items and an id, and compares the fields
 * and messages with the expected ones. An entry is begun first, which raises its number and clears
 * the found flags, and then the line is decoded into the same fields. A line can be decoded,
 * decoded with a warning about an ignored item, or dropped with a message. The fields are compared
 * as one short text, so a wrong flag and a wrong value both show.
 */
#include "pgn_to_epd/site_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using namespace std::string_literals;
using test_support::crlf;

using test_support::slot;

// A found field shows its text in angle brackets and one not found shows "-", so "ce<35> pv-"
// tells the two apart.
std::string describe(const pgn_to_epd::EntryFields& f) {
    return "ce" + slot(f.ceFound, f.ceText) + " pv" + slot(f.pvFound, f.pvText) + " bm" + slot(f.bmFound, f.bmText) +
           " id" + slot(f.idFound, f.idText);
}

struct DecodeCase {
    const char* name;
    std::string line;
    const char* letters;
    std::string fields;  // describe(), or "dropped"
    std::string console;
};

// Starts from 4 so that beginEntry has to make it 5, the number in the expected messages. For a
// dropped line the fields are not compared.
void check(const DecodeCase& c) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pgn_to_epd::isSiteLine(c.line));
    test_support::CapturedConsole captured;
    pgn_to_epd::EntryFields fields;
    std::int64_t entryNumber = 4;
    pgn_to_epd::beginEntry(entryNumber, fields);
    EXPECT_EQ(5, entryNumber);
    const auto result =
        pgn_to_epd::decodeSiteLine(c.line, entryNumber, frame::parseOptions(c.letters), captured.console, fields);
    EXPECT_EQ(c.fields, result == pgn_to_epd::SiteDecoding::decoded ? describe(fields) : "dropped");
    EXPECT_EQ(crlf(c.console), captured.sink.bytes);
}

// An item's value runs to a blank or double quote looked for from its second character, so "cE  pV
// e5 x" gives cE the value " pV". The id starts behind the value of bM, else of pV, else of cE,
// wherever they stand: "bM e5 cE 35 X" has the id "cE 35 X". Without items it starts at the line's
// eighth character, so two leading blanks shift it. It ends one character before the first "]"
// that follows, normally the quote: "ab]cd" leaves "a".
TEST(DecodeSiteLine, CarrierLayoutAndTheWorkedExamples) {
    const DecodeCase cases[] = {
        {"every item", "[Site \"cE 35 pV e5 bM e5 A.017\"]\n", "", "ce<35> pv<e5> bm<e5> id<A.017>", ""},
        {"id alone", "[Site \"A.017\"]\n", "", "ce- pv- bm- id<A.017>", ""},
        {"question mark is no id", "[Site \"?\"]\n", "", "ce- pv- bm- id-", ""},
        {"two question marks are an id", "[Site \"??\"]\n", "",
         "ce- pv- bm- id<?"
         "?>",
         ""},
        {"blank and question mark are an id", "[Site \" ?\"]\n", "", "ce- pv- bm- id< ?>", ""},
        {"empty value", "[Site \"\"]\n", "", "ce- pv- bm- id-", ""},
        {"items and no id", "[Site \"cE 35 pV e5 bM e5 \"]\n", "", "ce<35> pv<e5> bm<e5> id-", ""},
        {"value of 8 is ignored and passed", "[Site \"cE 35 pV exd8=Q+! bM e5 X\"]\n", "", "ce<35> pv- bm<e5> id<X>",
         "Warning: entry 5:ignoring strange pV: [Site \"cE 35 pV exd8=Q+! bM e5 X\"]\n\n"},
        {"value of 7", "[Site \"cE 1234567 X\"]\n", "", "ce<1234567> pv- bm- id<X>", ""},
        {"keys in another order", "[Site \"bM e5 cE 35 X\"]\n", "", "ce<35> pv- bm<e5> id<cE 35 X>", ""},
        {"town name with blanks", "[Site \"Hastings ENG\"]\n", "", "ce- pv- bm- id<Hastings ENG>", ""},
        {"leading blanks before the tag", "  [Site \"abc\"]\n", "", "ce- pv- bm- id< \"abc>", ""},
        {"empty value is not recognised", "[Site \"cE  pV e5 x\"]\n", "", "ce< pV> pv<e5> bm- id<x>", ""},
        {"key inside the id", "[Site \"x bM y z\"]\n", "", "ce- pv- bm<y> id<z>", ""},
        {"absent key inside the id behind items", "[Site \"pV e4 bM e5 q cE 5\"]\n", "",
         "ce<5> pv<e4> bm<e5> id<q cE 5>", ""},
        {"a key twice: the first one counts", "[Site \"cE 1 cE 2 x\"]\n", "", "ce<1> pv- bm- id<cE 2 x>", ""},
        {"pV alone", "[Site \"pV e5 \"]\n", "", "ce- pv<e5> bm- id-", ""},
        {"key in another tag on the line", "[Site \"x\"] [Event \"cE 9\"]\n", "", "ce<9> pv- bm- id-", ""},
        {"bracket inside the id", "[Site \"ab]cd\"]\n", "", "ce- pv- bm- id<a>", ""},
        {"bracket as the id's second character", "[Site \"x]y\"]\n", "", "ce- pv- bm- id-", ""},
        {"bracket right behind the end mark", "[Site \"bM e5\"]\n", "", "ce- pv- bm<e5> id-", ""},
        {"double quote inside the id", "[Site \"say \"hi\"\"]\n", "", "ce- pv- bm- id<say \"hi\">", ""},
        {"key without terminator", "[Site \"cE 35\n", "", "dropped", "entry 5:skipping: strange cE: [Site \"cE 35\n\n"},
        {"key at the end of the line", "[Site \"bM ", "", "dropped", "entry 5:skipping: strange bM: [Site \"bM \n"},
        {"no closing bracket", "[Site \"abc\"\n", "", "dropped", "entry 5:skipping: strange iD: [Site \"abc\"\n\n"},
        {"verbose echoes", "[Site \"cE 35 pV e5 bM e5 A.017\"]\n", "V", "ce<35> pv<e5> bm<e5> id<A.017>",
         "entry 5:cE: >35< \nentry 5:pV: >e5< \nentry 5:bM: >e5< \nentry 5: id: >A.017< \n"},
        {"verbose echo of an empty id", "[Site \"?\"]\n", "V", "ce- pv- bm- id-", "entry 5: id: >< \n"},
    };
    for (const auto& c : cases) check(c);
}

// An id that is too long drops the whole entry, unlike a cE, pV or bM value of more than 7
// characters, which is ignored with a warning while the rest is kept.
TEST(DecodeSiteLine, IdOf198IsTakenAnd199Dropped) {
    const std::string id198(198, 'd');
    check({"198", "[Site \"" + id198 + "\"]\n", "", "ce- pv- bm- id<" + id198 + ">", ""});
    const std::string line = "[Site \"" + id198 + "d\"]\n";
    check({"199", line, "", "dropped", "entry 5:skipping: strange iD: " + line + "\n"});
}

// The same fields object serves both entries. The first line sets all four flags and the second
// sets none, so a flag left standing would show the old text again.
TEST(DecodeSiteLine, FlagsOfTheLastEntryDoNotLinger) {
    test_support::CapturedConsole captured;
    pgn_to_epd::EntryFields fields;
    std::int64_t entryNumber = 0;
    const frame::Options options;
    pgn_to_epd::beginEntry(entryNumber, fields);
    pgn_to_epd::decodeSiteLine("[Site \"cE 1 pV e4 bM e5 id\"]\n", entryNumber, options, captured.console, fields);
    pgn_to_epd::beginEntry(entryNumber, fields);
    pgn_to_epd::decodeSiteLine("[Site \"?\"]\n", entryNumber, options, captured.console, fields);
    EXPECT_EQ("ce- pv- bm- id-", describe(fields));
    EXPECT_EQ(2, entryNumber);
}

TEST(IsSiteLine, ExactTextAnywhere) {
    EXPECT_TRUE(pgn_to_epd::isSiteLine("[Site \"x\"]"));
    EXPECT_TRUE(pgn_to_epd::isSiteLine("[Event \"e\"] [Site \"x\"]"));
    EXPECT_FALSE(pgn_to_epd::isSiteLine("[site \"x\"]"));
    EXPECT_FALSE(pgn_to_epd::isSiteLine("[Site x]"));
    // Cuts the text to "[Site " without its quote, which is one character short of a match.
    EXPECT_FALSE(pgn_to_epd::isSiteLine("[Site \""s.substr(0, 6)));
}

}  // namespace
