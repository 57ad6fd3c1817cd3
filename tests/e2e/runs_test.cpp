// End-to-end runs that a golden folder cannot hold: links, devices, generated and corpus inputs,
// and the round trip through both programs.
#include <gtest/gtest.h>

#include <sstream>

#include "e2e/process.h"

namespace {

using namespace e2e;

// Both programs print their banner first, even in a run that then fails to open a file, so the
// exact console checks below start with one of these. The leading CR LF is part of it.
const std::string kBanner = "\r\nEPD -> PGN   sevrak 1.0\r\n";
const std::string kQuorlinBanner = "\r\nPGN -> EPD   quorlin 1.0\r\n";
// The first four fields of a position, without the two move clocks. EPD lines append their
// operations to it directly, while a PGN FEN tag needs the clocks added, as in P + " 0 1".
const std::string P = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";

// Both names lead to the same bytes on disk, so opening the output for writing would empty the
// input before it is read. The run has to stop before that, with status 2 and without the "sevrak
// in -> out" line that a normal run prints after the banner.
TEST(Runs, OutputNamingTheInputThroughALinkLeavesTheInputUntouched) {
    for (const bool symbolic : {false, true}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        ScratchDir work(symbolic ? "symlink" : "hardlink");
        const std::string input = P + " bm e5;\n";
        writeFile(work / "in.epd", input);
        // A symbolic link stores its target as text and resolves it from the link's own folder, so
        // the bare name is enough. The hard link is made at once from a real file and needs the
        // path as this test process sees it.
        if (symbolic)
            fs::create_symlink("in.epd", work / "out.pgn");
        else
            fs::create_hard_link(work / "in.epd", work / "out.pgn");
        const Outcome got = runProgram(programPath("sevrak"), {"in.epd", "out.pgn"}, work.path());
        EXPECT_EQ(kBanner + "cannot open out.pgn\r\n", got.console);
        EXPECT_EQ(2, got.status);
        EXPECT_EQ(input, readFile(work / "in.epd"));
    }
}

// Names are bytes on Linux; on Windows they must open whatever the code page, and the console
// shows them as the Linux build does, in UTF-8.
TEST(Runs, NamesOutsideTheCodePage) {
    ScratchDir work("names");
    const std::string cyrillic = "\xD0\xBF\xD0\xBE\xD0\xB7\xD0\xB8\xD1\x86\xD0\xB8\xD0\xB8.epd";  // позиции.epd
    const std::string cjk = "\xE6\xA3\x8B\xE8\xAD\x9C.pgn";                                       // 棋譜.pgn
    const std::string back = "\xD0\xBF\xD0\xB0\xD1\x80\xD1\x82\xD0\xB8\xD0\xB8.epd";              // партии.epd
    // u8path takes the bytes as UTF-8 for the test's own file access, while runProgram gets the
    // same bytes as plain arguments. The input line ends in LF; the last check of this test
    // expects CR LF, which the programs write themselves.
    writeFile(work / fs::u8path(cyrillic), P + " bm e5; id \"A.017\";\n");
    const Outcome sevrak = runProgram(programPath("sevrak"), {cyrillic, cjk}, work.path());
    EXPECT_EQ(kBanner + "sevrak " + cyrillic + " -> " + cjk + "\r\n1 positions\r\n", sevrak.console);
    EXPECT_EQ(0, sevrak.status);
    // The input here is the file sevrak has just written, so this run also proves that the output
    // name was created with exactly these bytes.
    const Outcome quorlin = runProgram(programPath("quorlin"), {cjk, back}, work.path());
    EXPECT_EQ(kQuorlinBanner + "quorlin " + cjk + " -> " + back + "\r\n1 positions.\r\n", quorlin.console);
    EXPECT_EQ(P + " bm e5; id \"A.017\";\r\n", readFile(work / fs::u8path(back)));
}

// /dev/full opens normally and fails each write with "no space left". One record is small enough
// to wait in the stream's buffer, so the failure surfaces only when closing flushes it. That is
// why the count still comes before the error line, and the status is 3 rather than the 2 of a file
// that cannot be opened.
TEST(Runs, FullDiskShowsWhenTheOutputIsClosed) {
    ScratchDir work("full");
    writeFile(work / "in.epd", P + " bm e5;\n");
    const Outcome sevrak = runProgram(programPath("sevrak"), {"in.epd", "/dev/full"}, work.path());
    EXPECT_EQ(kBanner + "sevrak in.epd -> /dev/full\r\n1 positions\r\nError closing /dev/full\r\n", sevrak.console);
    EXPECT_EQ(3, sevrak.status);
    // quorlin needs a PGN record as input, and a FEN tag takes all six fields, hence the " 0 1"
    // after P.
    writeFile(work / "in.pgn", "[Site \"x\"]\n[FEN \"" + P + " 0 1\"]\n");
    const Outcome quorlin = runProgram(programPath("quorlin"), {"in.pgn", "/dev/full"}, work.path());
    EXPECT_EQ(kQuorlinBanner + "quorlin in.pgn -> /dev/full\r\n1 positions.\r\nError closing /dev/full\r\n",
              quorlin.console);
    EXPECT_EQ(3, quorlin.status);
}

TEST(Runs, ReadErrorIsReportedAfterTheClosingCount) {
    ScratchDir work("readerror");
    // Reading a process's own memory from offset 0 fails with an I/O error.
    const Outcome got = runProgram(programPath("sevrak"), {"/proc/self/mem", "out.pgn"}, work.path());
    EXPECT_EQ(kBanner + "sevrak /proc/self/mem -> out.pgn\r\n0 positions\r\nError reading /proc/self/mem\r\n",
              got.console);
    EXPECT_EQ(3, got.status);
    // readFile gives an empty string for an empty file and for an absent one, so this says only
    // that no record was written.
    EXPECT_EQ("", readFile(work / "out.pgn"));
}

// 32767 is the largest signed 16-bit number; a counter of that width would go on at -32768. With
// 40000 entries both programs run well past it.
TEST(Runs, EntryNumbersPast32767DoNotWrap) {
    ScratchDir work("forty-thousand");
    std::string input;
    for (int i = 0; i < 40000; ++i) input += "8/8/8/8/8/8/8/8 w - -\n";
    writeFile(work / "in.epd", input);
    const Outcome sevrak = runProgram(programPath("sevrak"), {"in.epd", "out.pgn"}, work.path());
    EXPECT_EQ(kBanner + "sevrak in.epd -> out.pgn\r\n40000 positions\r\n", sevrak.console);
    EXPECT_EQ(0, sevrak.status);
    const auto pgn = splitCrLf(readFile(work / "out.pgn"));
    // Each record takes six lines, so 40000 records make 240000. Record n starts at index 6 * (n -
    // 1), which puts the Site line of entry 32768 at 6 * 32767. The size is asserted first because
    // the lines below index into the vector.
    ASSERT_EQ(240000u, pgn.size());
    EXPECT_EQ("[Site \"32767\"]", pgn[6 * 32766]);
    EXPECT_EQ("[Site \"32768\"]", pgn[6 * 32767]);
    EXPECT_EQ("[Site \"40000\"]", pgn[6 * 39999]);

    const Outcome quorlin = runProgram(programPath("quorlin"), {"out.pgn", "back.epd", "V"}, work.path());
    EXPECT_NE(std::string::npos, quorlin.console.find("entry 32768: id: >32768< \r\n"));
    EXPECT_NE(std::string::npos, quorlin.console.find("\r\n40000 positions.\r\n"));
    const auto epd = splitCrLf(readFile(work / "back.epd"));
    ASSERT_EQ(40000u, epd.size());
    EXPECT_EQ("8/8/8/8/8/8/8/8 w - - id \"40000\";", epd.back());

    // quorlin's own numbers past 32767, for entries that carry no id.
    const Outcome own = runProgram(programPath("quorlin"), {"out.pgn", "own.epd", "i"}, work.path());
    // Index 32767 is the 32768th line, the first whose number no longer fits in 16 signed bits.
    EXPECT_EQ("8/8/8/8/8/8/8/8 w - - id \"32768\";", splitCrLf(readFile(work / "own.epd"))[32767]);
}

// One EPD line through sevrak, then quorlin: what a record keeps, loses and gains. Every input
// starts with an empty line, so that sevrak's counter (00002) and quorlin's own entry number
// (00001) can be told apart.
TEST(Runs, RoundTripKeepsLosesAndGains) {
    // The longest id that the cases show coming back whole. The case that appends one more "i"
    // makes 96 characters, and sevrak's counter takes the place of the id.
    const std::string m95(95, 'i');
    const struct {
        const char* name;
        std::string line;
        const char* sevrakLetters;
        const char* quorlinLetters;
        std::string back;
    } cases[] = {
        {"every value", P + " bm e5; id \"A.017\"; ce 35; pv e5 Nf3;", "", "",
         P + " bm e5; id \"A.017\"; ce 35; pv e5;"},
        {"bm of 8 characters", P + " bm exd8=Q+!; id \"x\";", "", "", P + " id \"x\";"},
        {"bm of two moves", P + " bm Nf6 Bc5; id \"x1\";", "", "", P + " bm Nf6; id \"Bc5 x1\";"},
        {"bm over 17", P + " bm Nf6 Bc5 Qxh7+ Kg8 a3; id \"x\";", "", "", P + " id \"x\";"},
        {"id of 95", P + " id \"" + m95 + "\";", "", "", P + " id \"" + m95 + "\";"},
        {"id over 95: sevrak's counter", P + " id \"" + m95 + "i\";", "", "", P + " id \"00002\";"},
        {"no id: sevrak's counter", P + " bm e5;", "", "", P + " bm e5; id \"00002\";"},
        {"empty id: quorlin's number", P + " bm e5; id \"\";", "", "", P + " bm e5; id \"00001\";"},
        {"id of a question mark is lost", P + " id \"?\";", "", "", P + " id \"00001\";"},
        {"id holding a key", P + " id \"x bM y z\";", "", "", P + " bm y; id \"z\";"},
        {"id holding a bracket", P + " id \"ab]cd\";", "", "", P + " id \"a\";"},
        {"id holding a double quote", P + " id \"say \"hi\"\";", "", "", P + " id \"say \"hi\"\";"},
        {"ce with a blank", P + " id \"x\"; ce +1 2;", "", "", P + " id \"2 x\"; ce +1;"},
        {"ce over 7", P + " id \"x\"; ce 12345678;", "", "", P + " id \"x\";"},
        {"ce in front of the id is not carried", P + " ce 35; id \"x\";", "", "", P + " id \"x\";"},
        {"pv of several moves keeps the first", P + " id \"x\"; pv Nf3 Nc6 Bb5;", "", "", P + " id \"x\"; pv Nf3;"},
        {"pv first move of 7", P + " id \"x\"; pv exd8=Q+ e5;", "", "", P + " id \"x\"; pv exd8=Q+;"},
        {"pv first move over 7", P + " id \"x\"; pv exd8=Q+! e5;", "", "", P + " id \"x\";"},
        {"other opcodes are lost", P + " c0 \"note\"; bm e5; id \"x\"; am d4;", "", "", P + " bm e5; id \"x\";"},
        {"full FEN loses its clocks", P + " 0 1 bm e5;", "", "", P + " bm e5; id \"00002\";"},
        {"one leading blank comes back", " " + P + " bm e5; id \"x\";", "", "", " " + P + " bm e5; id \"x\";"},
        {"two leading blanks lose the en-passant field", "  " + P + " bm e5; id \"x\";", "", "",
         "  rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq bm e5; id \"x\";"},
        {"blank before the bm semicolon", P + " bm e5 ; id \"x\";", "", "", P + " bm e5; id \" x\";"},
        {"sevrak i: its counter replaces the id", P + " bm e5; id \"x\";", "i", "", P + " bm e5; id \"00002\";"},
        {"sevrak g: no counter, quorlin's number", P + " bm e5;", "g", "", P + " bm e5; id \"00001\";"},
        {"sevrak g, nothing carried: fall-back", P + "", "g", "", P + " id \"00001\";"},
        {"g on both sides, a pv alone", P + " pv e5 Nf3;", "g", "g", P + " pv e5;"},
        {"g on both sides, a ce alone", P + " ce 35;", "g", "g", P + " ce 35;"},
        {"sevrak b drops the bm", P + " bm e5; id \"x\";", "b", "", P + " id \"x\";"},
        {"quorlin i: its own number", P + " bm e5; id \"x\"; ce 35;", "", "i", P + " bm e5; id \"00001\"; ce 35;"},
        {"quorlin e p drop ce and pv", P + " id \"x\"; ce 35; pv e5;", "", "ep", P + " id \"x\";"},
        {"quorlin i g: no id at all", P + " bm e5; id \"x\";", "", "ig", P + " bm e5;"},
    };
    // One folder serves all cases, and each run overwrites the three files. The status assertions
    // leave the whole test at the first failed run, so a back.epd from an earlier case is never
    // compared with a later one.
    ScratchDir work("roundtrip");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(work / "in.epd", "\n" + c.line + "\n");
        std::vector<std::string> sevrakArgs{"in.epd", "mid.pgn"}, quorlinArgs{"mid.pgn", "back.epd"};
        // Without letters the argument is left out altogether, since an empty string would still
        // reach the program as a third argument. Several letters travel as one argument, such as
        // "ep".
        if (*c.sevrakLetters) sevrakArgs.push_back(c.sevrakLetters);
        if (*c.quorlinLetters) quorlinArgs.push_back(c.quorlinLetters);
        // The console with the status: under an emulator a status alone does not tell who gave it.
        const Outcome sevrak = runProgram(programPath("sevrak"), sevrakArgs, work.path());
        ASSERT_EQ(0, sevrak.status) << sevrak.console;
        const Outcome quorlin = runProgram(programPath("quorlin"), quorlinArgs, work.path());
        ASSERT_EQ(0, quorlin.status) << quorlin.console;
        // The whole file is compared, so an extra line made from the empty first line of the input
        // would fail the case too.
        EXPECT_EQ(c.back + "\r\n", readFile(work / "back.epd"));
    }
}

}  // namespace

namespace {

using namespace e2e;

// A deterministic stream of bytes of every value.
std::string noise(std::size_t size, std::uint32_t seed) {
    // The seed is a by-value copy, so equal arguments give equal bytes on every machine, and a
    // failure can be repeated from the seed alone.
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // A linear congruential step that relies on unsigned 32-bit arithmetic wrapping modulo
        // 2^32.
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. From seed 7 the first state is 1025555898, whose top byte is 61, the character
        // '='.
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

TEST(Faults, ATenMegabyteLineArrivesInPiecesOf1999) {
    ScratchDir work("long-line");
    const std::size_t size = 10u << 20;
    writeFile(work / "in.epd", std::string(size, 'x') + "\n");
    const Outcome got = runProgram(programPath("sevrak"), {"in.epd", "out.pgn"}, work.path());
    EXPECT_EQ(0, got.status);
    // 10485760 / 1999 is 5245 with 1005 left over, so 5246 pieces are expected, the last one being
    // 1005 x's and the line end.
    const std::size_t pieces = size / 1999 + 1;  // the last piece holds the rest and the "\n"
    EXPECT_NE(std::string::npos, got.console.find("\r\n" + std::to_string(pieces) + " positions\r\n"));
    // Checking the second entry shows that reading goes on exactly where the first piece stopped
    // and again takes a full 1999 characters.
    const std::string piece = "skipping entry 2:Unexpected end of FEN string:\r\n" + std::string(1999, 'x') + "\r\n";
    EXPECT_NE(std::string::npos, got.console.find(piece));
    EXPECT_EQ("", readFile(work / "out.pgn"));
}

TEST(Faults, RandomBytesEndNormallyInBothPrograms) {
    ScratchDir work("noise");
    // The noise goes in unfiltered, zero bytes and Ctrl-Z included, and quorlin gets it although
    // it is no PGN at all.
    writeFile(work / "noise.bin", noise(3u << 20, 7));
    for (const char* program : {"sevrak", "quorlin"}) {
        SCOPED_TRACE(program);
        const Outcome got = runProgram(programPath(program), {"noise.bin", "out.txt"}, work.path());
        EXPECT_EQ(0, got.status);
        EXPECT_NE(std::string::npos, got.console.find(" positions"));
        const std::string out = readFile(work / "out.txt");
        // The test for an empty file has to come first: size() - 2 would wrap around there and
        // make substr throw.
        EXPECT_TRUE(out.empty() || out.substr(out.size() - 2) == "\r\n");
    }
}

// The number of lines the frame reads from `raw`: text mode (CR LF as one, Ctrl-Z ends the
// input, a byte-order mark at the start is passed over) and the 1999-character cut.
std::size_t linesRead(std::string_view raw) {
    // The mark goes before counting starts, so its three bytes take no room in the first line's
    // 1999 characters.
    if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
    std::size_t lines = 0, stored = 0;
    for (std::size_t i = 0; i < raw.size() && raw[i] != '\x1a'; ++i) {
        // Only a CR directly before an LF is dropped; a lone CR counts as an ordinary character.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        // The line end counts towards the 1999. So 1998 characters and an LF are one line, while
        // 1999 characters and an LF are two: the cut comes first, and the LF then forms a line of
        // its own.
        if (++stored == 1999 || raw[i] == '\n') ++lines, stored = 0;
    }
    // A last line without a line end still counts: "a\nb" gives 2, "a\n" gives 1, and empty input
    // gives 0.
    return lines + (stored > 0);
}

// What holds for any input whatever: a normal end, the closing count of every line read, records
// of six CR LF lines of the one shape, and quorlin reading each of them back as one EPD line.
TEST(Faults, RandomBytesGiveWholeRecordsThatComeBack) {
    ScratchDir work("noise-records");
    for (const std::uint32_t seed : {7u, 11u, 12345u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Short lines, so that some of them pass as positions: blanks and line ends are frequent.
        std::string bytes = noise(1u << 20, seed);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Plain char may be signed, which would change the remainders: byte 206 becomes a line
            // end below, but read as -50 it would be divisible by 5 and become a blank.
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            // The order decides overlaps. About a fifth of the byte values become blanks, among
            // them zero, the original LF (10) and 165, which would also pass the next test. Line
            // ends then come from 1, 42, 83, 124, 206 and 247, about one byte in 43.
            if (c % 5 == 0)
                bytes[i] = ' ';
            else if (c % 41 == 1)
                bytes[i] = '\n';
            else if (c == 0x1a)
                bytes[i] = 'z';  // kept clear of Ctrl-Z, which would end the input early
        }
        writeFile(work / "noise.epd", bytes);
        const Outcome sevrak = runProgram(programPath("sevrak"), {"noise.epd", "out.pgn"}, work.path());
        ASSERT_EQ(0, sevrak.status);
        // The expected count comes from the filtered bytes, the same ones that were written to the
        // file.
        const std::size_t lines = linesRead(bytes);
        EXPECT_TRUE(sevrak.console.ends_with("\r\n" + std::to_string(lines) + " positions\r\n"))
            << "the closing count of every line read comes last";

        const auto pgn = splitCrLf(readFile(work / "out.pgn"));
        // A multiple of six also keeps line[5] inside the vector in the loop below.
        ASSERT_EQ(0u, pgn.size() % 6);
        const std::size_t records = pgn.size() / 6;
        // Without a lower bound, an output with no records would pass the loop without checking
        // anything.
        EXPECT_LT(100u, records) << "the input makes some records";
        for (std::size_t r = 0; r < records; ++r) {
            const std::string* line = &pgn[6 * r];
            SCOPED_TRACE("record " + std::to_string(r + 1) + ": " + line[0]);
            ASSERT_TRUE(line[0].starts_with("[Site \"") && line[0].ends_with("\"]"));
            ASSERT_EQ("[Date \"1995.??.??\"]", line[1]);
            ASSERT_TRUE(line[2] == "[Result \"1-0\"]" || line[2] == "[Result \"0-1\"]");
            ASSERT_EQ("[SetUp \"1\"]", line[3]);
            ASSERT_TRUE(line[4].starts_with("[FEN \"") && line[4].ends_with(" 0 31\"]"));
            // The text in front of the result, [Result ", is nine characters long, so the three
            // from index 9 are 1-0 or 0-1. The record's last line must repeat them, and the
            // assertion on line[2] above guarantees that they are there.
            ASSERT_EQ(line[2].substr(9, 3), line[5]);
        }

        const Outcome quorlin = runProgram(programPath("quorlin"), {"out.pgn", "back.epd"}, work.path());
        ASSERT_EQ(0, quorlin.status);
        EXPECT_NE(std::string::npos, quorlin.console.find("\r\n" + std::to_string(records) + " positions.\r\n"));
        // One EPD line per record: whatever bytes ended up in the tags, quorlin neither skips a
        // record nor splits one.
        EXPECT_EQ(records, splitCrLf(readFile(work / "back.epd")).size());
    }
}

}  // namespace
