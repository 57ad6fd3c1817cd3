/*
 * Runs single EPD lines through scanEpdLine and pins, for each, the accepted entry as one string
 * and the exact console text. The tables go from the position fields to the opcodes with their
 * length limits, then to the verbose echoes and to text behind a zero byte. The first three tests
 * go through check(), which gives each case a fresh entry and console. The last one runs a whole
 * converter instead, because there it matters how the line is handed to the scanner.
 */
#include "epd_to_pgn/epd_scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "epd_to_pgn/converter.h"
#include "test_support.h"

namespace {

using test_support::crlf;

// Four fields, Black to move, no line end. Cases add the line end or further text themselves,
// since a fourth field with nothing behind it is refused.
const std::string P = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";

using test_support::slot;

// The accepted entry in one line: position part, side to move, bm, id, ce, pv.
std::string describe(const epd_to_pgn::EpdEntry& e) {
    // A key that was not found shows as "-", a found one as its text in angle brackets, so an id
    // that is present but empty reads id<> and cannot be mistaken for a missing one.
    return "<" + std::string(e.positionPart) + "> " + std::string(1, e.sideToMove) + " bm" + slot(e.bmFound, e.bmText) +
           " id" + slot(e.idFound, e.idText) + " ce" + slot(e.ceFound, e.ceText) + " pv" + slot(e.pvFound, e.pvText);
}

struct ScanCase {
    const char* name;
    std::string line;
    const char* letters;
    std::string entry;    // describe() of the entry, or "skipped"
    std::string console;  // written with "\n"
};

void check(const ScanCase& c, std::int64_t entryNumber = 1) {
    SCOPED_TRACE(c.name);
    test_support::CapturedConsole captured;
    epd_to_pgn::EpdEntry entry;
    const bool accepted =
        epd_to_pgn::scanEpdLine(c.line, entryNumber, frame::parseOptions(c.letters), captured.console, entry);
    // The entry of a refused line is not looked at: whatever the scanner stored before giving up
    // is not pinned.
    EXPECT_EQ(c.entry, accepted ? describe(entry) : "skipped");
    EXPECT_EQ(crlf(c.console), captured.sink.bytes);
}

// The first two characters do not separate fields: in "k w KQ - e3" the first field is "k w", so
// the side to move comes out as K, and "k w KQ -" is one field short. Behind them each blank ends
// a field, even an empty one, while a tab is ordinary text.
TEST(ScanEpdLine, PositionPartFields) {
    // 93 letters and the 6 characters of " w - -" make 99, the longest position part accepted; one
    // more p makes 100 and the line is skipped.
    const std::string p93(93, 'p');
    const ScanCase cases[] = {
        {"four fields and line end", P + "\n", "", "<" + P + "> b bm- id- ce- pv-", ""},
        {"full FEN keeps four fields", P + " 0 1\n", "", "<" + P + "> b bm- id- ce- pv-", ""},
        {"four fields without line end", P, "", "skipped",
         "skipping entry 1:Unexpected end of FEN string:\n" + P + "\n"},
        {"empty line", "\n", "", "skipped", "skipping entry 1:Unexpected end of FEN string:\n\n\n"},
        {"empty text", "", "", "skipped", "skipping entry 1:Unexpected end of FEN string:\n\n"},
        {"one character and line end", "k\n", "", "skipped", "skipping entry 1:Unexpected end of FEN string:\nk\n\n"},
        {"one-character first field shifts the fields", "k w KQ - e3\n", "", "<k w KQ - e3> K bm- id- ce- pv-", ""},
        {"one-character first field needs five", "k w KQ -\n", "", "skipped",
         "skipping entry 1:Unexpected end of FEN string:\nk w KQ -\n\n"},
        {"two leading spaces stay", "  " + P + "\n", "", "<  " + P + "> b bm- id- ce- pv-", ""},
        {"one leading space stays", " " + P + "\n", "", "< " + P + "> b bm- id- ce- pv-", ""},
        {"double blank makes an empty field", "8/8 w  - x\n", "", "<8/8 w  -> w bm- id- ce- pv-", ""},
        {"tab is no separator", "8/8\tw - - -\n", "", "<8/8\tw - - -> - bm- id- ce- pv-", ""},
        {"position part of 99", p93 + " w - -\n", "", "<" + p93 + " w - -> w bm- id- ce- pv-", ""},
        {"position part of 100", p93 + "p w - -\n", "", "skipped",
         "Warning: line 1:skipping strange FEN: " + p93 + "p w - -\n\n"},
        {"verbose echo", P + "\n", "V", "<" + P + "> b bm- id- ce- pv-", "entry 1:fen: >" + P + "< \n"},
    };
    for (const auto& c : cases) check(c);
}

// bm and id are each found anywhere in the line, but ce is searched from a resume point that a
// handled bm or id moves forward, and pv from behind the ce. So a ce in front of the id is lost
// without a message. A value over its limit is ignored with a warning, whereas a value without its
// terminator costs the whole line.
TEST(ScanEpdLine, OpcodesBoundsAndTerminators) {
    const std::string L = P + " ";
    // The longest values kept for bm and id; one more character gives the ignored lengths 18 and
    // 96. For ce and the first move of pv the limit is 7.
    const std::string m17(17, 'm'), i95(95, 'i');
    // For bm and ce the search for the semicolon starts at the value's second character. In "bm ;"
    // the semicolon thus becomes the value's first character and the text runs to the next one: 8
    // characters for the id "x", which is kept, but 24 for the long identifier, which is over 17.
    // Keys match inside words too, so "piece " holds a ce. The id drops one character as its
    // opening quote, which is why BK.01 loses its B.
    const ScanCase cases[] = {
        {"all four", L + "bm e5; id \"A.017\"; ce 35; pv e5 Nf3;\n", "", "<" + P + "> b bm<e5> id<A.017> ce<35> pv<e5>",
         ""},
        {"bm of several moves", L + "bm Nf6 Bc5; id \"x1\";\n", "", "<" + P + "> b bm<Nf6 Bc5> id<x1> ce- pv-", ""},
        {"bm of 17", L + "bm " + m17 + ";\n", "", "<" + P + "> b bm<" + m17 + "> id- ce- pv-", ""},
        {"bm of 18 is ignored", L + "bm " + m17 + "m;\n", "", "<" + P + "> b bm- id- ce- pv-",
         "Warning: entry 1:ignoring strange bm: " + L + "bm " + m17 + "m;\n\n"},
        {"empty bm runs to the next semicolon", L + "bm ; id \"x\";\n", "",
         "<" + P + "> b bm<; id \"x\"> id<x> ce- pv-", ""},
        {"empty bm with a far semicolon", L + "bm ; id \"a long identifier\";\n", "",
         "<" + P + "> b bm- id<a long identifier> ce- pv-",
         "Warning: entry 1:ignoring strange bm: " + L + "bm ; id \"a long identifier\";\n\n"},
        {"empty bm without a semicolon after it", L + "bm ;\n", "", "skipped",
         "entry 1:skipping: strange bm: " + L + "bm ;\n\n"},
        {"bm key at the end of the text", L + "bm ", "", "skipped", "entry 1:skipping: strange bm: " + L + "bm \n"},
        {"a key inside the first field counts", "abm c;d e f\n", "", "<abm c;d e f> c bm<c> id- ce- pv-", ""},
        {"keys need their case and blank", L + "bm\te5; BM e5; Id \"x\";\n", "", "<" + P + "> b bm- id- ce- pv-", ""},
        {"empty quoted id", L + "id \"\";\n", "", "<" + P + "> b bm- id<> ce- pv-", ""},
        {"id of 95", L + "id \"" + i95 + "\";\n", "", "<" + P + "> b bm- id<" + i95 + "> ce- pv-", ""},
        {"id of 96 is ignored", L + "id \"" + i95 + "i\";\n", "", "<" + P + "> b bm- id- ce- pv-",
         "Warning: entry 1:ignoring strange id: " + L + "id \"" + i95 + "i\";\n\n"},
        {"unquoted id runs into another opcode", L + "id BK.01; c0 \"x\";\n", "",
         "<" + P + "> b bm- id<K.01; c0 \"x> ce- pv-", ""},
        {"unquoted id without a closing quote", L + "id BK.01;\n", "", "skipped",
         "entry 1:skipping: strange id: " + L + "id BK.01;\n\n"},
        {"one-character ce", L + "ce 5;\n", "", "<" + P + "> b bm- id- ce<5> pv-", ""},
        {"ce of 7", L + "ce -123456;\n", "", "<" + P + "> b bm- id- ce<-123456> pv-", ""},
        {"ce of 8 is ignored", L + "ce -1234567;\n", "", "<" + P + "> b bm- id- ce- pv-",
         "Warning: entry 1:ignoring strange ce: " + L + "ce -1234567;\n\n"},
        {"ce without a semicolon", L + "ce 35\n", "", "skipped", "entry 1:skipping: strange ce: " + L + "ce 35\n\n"},
        {"an ignored bm moves the resume point past the ce", L + "ce 35; bm " + std::string(23, 'm') + ";\n", "",
         "<" + P + "> b bm- id- ce- pv-",
         "Warning: entry 1:ignoring strange bm: " + L + "ce 35; bm " + std::string(23, 'm') + ";\n\n"},
        {"an ignored id moves the resume point past the ce", L + "ce 35; id \"" + i95 + "i\";\n", "",
         "<" + P + "> b bm- id- ce- pv-",
         "Warning: entry 1:ignoring strange id: " + L + "ce 35; id \"" + i95 + "i\";\n\n"},
        {"ce in front of the id is not found", L + "ce 35; id \"x\";\n", "", "<" + P + "> b bm- id<x> ce- pv-", ""},
        {"ce behind the id is found", L + "id \"x\"; ce 35;\n", "", "<" + P + "> b bm- id<x> ce<35> pv-", ""},
        {"ce behind a bm that follows the id", L + "id \"x\"; bm e5; ce 35;\n", "",
         "<" + P + "> b bm<e5> id<x> ce<35> pv-", ""},
        {"pv in front of the ce is not found", L + "pv d4; ce 35;\n", "", "<" + P + "> b bm- id- ce<35> pv-", ""},
        {"pv without ce is searched from the resume point", L + "bm e5; pv d4 d5;\n", "",
         "<" + P + "> b bm<e5> id- ce- pv<d4>", ""},
        {"pv first move of 7", L + "pv exd8=Q+ e5;\n", "", "<" + P + "> b bm- id- ce- pv<exd8=Q+>", ""},
        {"pv first move of 8 is ignored", L + "pv exd8=Q+! e5;\n", "", "<" + P + "> b bm- id- ce- pv-",
         "Warning: entry 1:ignoring strange pv: " + L + "pv exd8=Q+! e5;\n\n"},
        {"pv followed by the line end", L + "pv e5\n", "", "skipped",
         "entry 1:skipping: strange pv: " + L + "pv e5\n\n"},
        {"empty ce in free text runs to the next semicolon", L + "; piece ; x;\n", "",
         "<" + P + "> b bm- id- ce<; x> pv-", ""},
        {"ce key in free text without a semicolon behind it", L + "; white space ; extra\n", "", "skipped",
         "entry 1:skipping: strange ce: " + L + "; white space ; extra\n\n"},
    };
    for (const auto& c : cases) check(c);
}

TEST(ScanEpdLine, VerboseEchoesStayWhenALaterOpcodeSkipsTheLine) {
    const std::string line = P + " bm e5; id \"x\n";
    check({"skip at id after bm", line, "V", "skipped",
           "entry 7:fen: >" + P + "< \nentry 7:bm: >e5< \nentry 7:skipping: strange id: " + line + "\n"},
          7);
    // Echoes come in the order bm, id, ce, pv. 40000 is beyond a signed 16-bit number, so a
    // narrower counter would show here.
    check({"every echo", P + " bm e5; id \"x\"; ce 35; pv e5;\n", "V", "<" + P + "> b bm<e5> id<x> ce<35> pv<e5>",
           "entry 40000:fen: >" + P +
               "< \nentry 40000:bm: >e5< \nentry 40000:id: >x< \nentry 40000:ce: >35< \n"
               "entry 40000:pv: >e5< \n"},
          40000);
}

// The scanner sees a line up to its first zero byte, as the frame hands it over: the bytes
// behind it, and an earlier, longer line still standing in the buffer, are never looked at.
TEST(ScanEpdLine, TextHiddenByAZeroByte) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        // The s suffix keeps the zero bytes; a std::string built from a plain literal would end at
        // the first one.
        std::string input;
        std::string pgnSite;  // the Site line of the one record, or "" when none is written
        std::string console;
    } cases[] = {
        {"zero byte at the start, behind a longer line", "8/8 w - - x\n\0 w - - y\n"s, "[Site \"00001\"]",
         "skipping entry 2:Unexpected end of FEN string:\n\n"},
        {"zero byte in the second character", "k\0 w - - y\n"s, "",
         "skipping entry 1:Unexpected end of FEN string:\nk\n"},
        {"zero byte in front of the id", P + " bm e5;\0 id \"hidden\";\n"s, "[Site \"bM e5 00001\"]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        epd_to_pgn::EpdToPgnConverter converter;
        const auto got = test_support::convertInMemory(converter, c.input);
        // Keeps what stands in front of the first Date tag. Without a record find gives npos and
        // substr the whole output, so an expected "" demands that nothing at all was written.
        EXPECT_EQ(c.pgnSite, got.output.substr(0, got.output.find("\r\n[Date \"1995")));
        EXPECT_EQ(crlf(c.console), got.console);
    }
}

}  // namespace
