// The real suites and game files through both programs: the EPD suites kept in the repository,
// the GPL-3.0 game files from the corpus beside the project where it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>

#include "corpus_files.h"
#include "e2e/process.h"

namespace {

using namespace e2e;

// The input's lines as the programs see them: LF or CR LF ends a line, a zero byte hides the
// rest of it, and a last line without a line end counts. No corpus file has a Ctrl-Z.
std::vector<std::string> visibleLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r' && end != std::string::npos) line.pop_back();
        line = line.substr(0, line.find('\0'));
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Entry numbers of the lines that sevrak skipped, read off its console.
std::set<long> skippedEntries(const std::string& console) {
    std::set<long> skipped;
    for (const std::string& line : splitCrLf(console)) {
        for (const char* prefix : {"skipping entry ", "entry ", "Warning: line "}) {
            const std::string p = prefix;
            if (line.rfind(p, 0) != 0) continue;
            const std::size_t digits = line.find_first_not_of("0123456789", p.size());
            if (digits == p.size()) continue;
            if (line.find("skipping") != std::string::npos)
                skipped.insert(std::stol(line.substr(p.size(), digits - p.size())));
            break;
        }
    }
    return skipped;
}

bool holdsKey(const std::string& text) {
    return text.find("cE ") != std::string::npos || text.find("pV ") != std::string::npos ||
           text.find("bM ") != std::string::npos;
}

// What the round trip promises for a line: its one-move bm of at most 7 characters and its plain
// quoted id come back, provided the bm is such a move or absent (a longer bm feeds the id).
void expectPromisedOpcodes(const std::string& epdLine, const std::string& back) {
    bool bmPlain = true;
    if (const std::size_t bm = epdLine.find("bm "); bm != std::string::npos) {
        const std::size_t end = epdLine.find(';', bm + 4);
        const std::string move = epdLine.substr(bm + 3, end - bm - 3);
        bmPlain = move.find(' ') == std::string::npos && move.size() <= 7;
        if (bmPlain) {
            EXPECT_NE(std::string::npos, back.find(" bm " + move + ";")) << back;
        }
    }
    const std::size_t id = epdLine.find("id \"");
    if (id == std::string::npos || !bmPlain) return;
    const std::size_t end = epdLine.find("\";", id + 4);
    const std::string text = epdLine.substr(id + 4, end - id - 4);
    if (text.empty() || text.size() > 95 || text == "?" || text.find(']') != std::string::npos || holdsKey(text))
        return;
    EXPECT_NE(std::string::npos, back.find(" id \"" + text + "\";")) << back;
}

// The first four fields of a line as the scanner cuts them: the first blank from the third
// character on ends the first field, single blanks the next two, a blank or the line end the fourth.
std::string firstFourFields(const std::string& line) {
    std::size_t end = line.find(' ', 2);
    for (int field = 2; field <= 4 && end != std::string::npos; ++field) end = line.find(' ', end + 1);
    return line.substr(0, end);
}

// Written once from a reviewed run and checked against the files by hand: the skipped lines are
// the empty last lines (bratko-kopec, kaufman, pet-pawn-endgames), bratko-kopec's unquoted ids
// without a closing quote (24), kaufman's bm values without a semicolon before the zero byte
// (17), and destructive's four "ce " keys in free text (lines 6, 14, 16, 18).
struct CorpusFile {
    const char* name;
    std::size_t lines, converted, skipped;
};

void PrintTo(const CorpusFile& file, std::ostream* os) { *os << file.name; }

class CorpusEpd : public testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusEpd, EveryAcceptedLineMakesOneRecordAndComesBack) {
    const CorpusFile& expected = GetParam();
    const fs::path file = corpus_files::kEpdSuites / expected.name;
    ASSERT_TRUE(fs::exists(file)) << file;
    ScratchDir work(std::string("corpus-") + expected.name);
    const Outcome sevrak = runProgram(programPath("sevrak"), {file.string(), "out.pgn"}, work.path());
    ASSERT_EQ(0, sevrak.status) << sevrak.console;

    const auto lines = visibleLines(readFile(file));
    const auto skipped = skippedEntries(sevrak.console);
    ASSERT_EQ(expected.lines, lines.size());
    ASSERT_EQ(expected.skipped, skipped.size());
    EXPECT_NE(std::string::npos, sevrak.console.find("\r\n" + std::to_string(expected.lines) + " positions\r\n"));
    const auto pgn = splitCrLf(readFile(work / "out.pgn"));
    ASSERT_EQ(6 * expected.converted, pgn.size());

    const Outcome quorlin = runProgram(programPath("quorlin"), {"out.pgn", "back.epd"}, work.path());
    ASSERT_EQ(0, quorlin.status) << quorlin.console;
    const auto back = splitCrLf(readFile(work / "back.epd"));
    ASSERT_EQ(pgn.size() / 6, back.size());

    std::size_t record = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (skipped.count(static_cast<long>(i + 1))) continue;
        SCOPED_TRACE(std::string(expected.name) + " line " + std::to_string(i + 1));
        const std::string& line = lines[i];
        // The position part is what the FEN tag holds in front of " 0 31".
        const std::string& fen = pgn[6 * record + 4];
        ASSERT_EQ(0u, fen.rfind("[FEN \"", 0));
        const std::string position = fen.substr(6, fen.size() - 6 - std::string(" 0 31\"]").size());
        EXPECT_EQ(firstFourFields(line), position) << "the FEN tag holds the line's first four fields";
        if (line.rfind("  ", 0) != 0) {
            EXPECT_EQ(0u, back[record].rfind(position, 0)) << back[record];
        }
        expectPromisedOpcodes(line, back[record]);
        ++record;
    }
}

// With --blank-lines every record is the same six lines with an empty line in front of its
// result line and one behind it; the console is the same bytes, and quorlin reads either layout
// to the same EPD and the same console.
TEST_P(CorpusEpd, BlankLinesSpaceTheRecordsAndChangeNothingElse) {
    const fs::path file = corpus_files::kEpdSuites / GetParam().name;
    ScratchDir plain(std::string("plain-") + GetParam().name), spaced(std::string("spaced-") + GetParam().name);
    const Outcome sevrak = runProgram(programPath("sevrak"), {file.string(), "out.pgn"}, plain.path());
    const Outcome spacedSevrak =
        runProgram(programPath("sevrak"), {"--blank-lines", file.string(), "out.pgn"}, spaced.path());
    ASSERT_EQ(0, spacedSevrak.status) << spacedSevrak.console;
    EXPECT_EQ(sevrak.console, spacedSevrak.console);

    std::string expected;
    for (const std::string& line : splitCrLf(readFile(plain / "out.pgn"))) {
        const bool result = line == "1-0" || line == "0-1";
        expected += (result ? "\r\n" : "") + line + (result ? "\r\n\r\n" : "\r\n");
    }
    ASSERT_EQ(expected, readFile(spaced / "out.pgn"));

    const Outcome quorlin = runProgram(programPath("quorlin"), {"out.pgn", "back.epd"}, plain.path());
    const Outcome spacedQuorlin = runProgram(programPath("quorlin"), {"out.pgn", "back.epd"}, spaced.path());
    EXPECT_EQ(0, spacedQuorlin.status);
    EXPECT_EQ(quorlin.console, spacedQuorlin.console);
    EXPECT_EQ(readFile(plain / "back.epd"), readFile(spaced / "back.epd"));
}

INSTANTIATE_TEST_SUITE_P(
    Suites, CorpusEpd,
    testing::Values(CorpusFile{"arasan2024.epd", 200, 200, 0}, CorpusFile{"bratko-kopec.epd", 25, 0, 25},
                    CorpusFile{"destructive.epd", 106, 102, 4}, CorpusFile{"ecm-gcp.epd", 183, 183, 0},
                    CorpusFile{"kaufman.epd", 26, 8, 18}, CorpusFile{"pet-pawn-endgames.epd", 49, 48, 1},
                    CorpusFile{"sts1-sts15-v3.epd", 1500, 1500, 0}, CorpusFile{"wac-win-at-chess.epd", 300, 300, 0}),
    [](const testing::TestParamInfo<CorpusFile>& param) {
        std::string name(param.param.name);
        name = name.substr(0, name.find('.'));
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

// The copies in the repository hold the suites' own bytes. A checkout or an editor that changed
// their line ends, dropped their zero bytes or added a last line end would take away the inputs
// that reach those paths, and the conversions above would not notice: both line ends and a line
// cut at its zero byte convert alike.
TEST(CorpusEpdCopies, HoldTheBytesOfTheSuites) {
    const struct {
        const char* name;
        std::size_t bytes, lineFeeds, crLfs, zeros;
        bool lastLineEnd;
    } cases[] = {
        {"arasan2024.epd", 26679, 200, 0, 0, true},
        {"bratko-kopec.epd", 1874, 25, 0, 24, true},
        {"destructive.epd", 8590, 106, 106, 0, true},
        {"ecm-gcp.epd", 14563, 183, 0, 0, true},
        {"kaufman.epd", 1917, 26, 0, 25, true},
        {"pet-pawn-endgames.epd", 4341, 49, 0, 0, true},
        {"sts1-sts15-v3.epd", 288513, 1499, 1499, 0, false},
        {"wac-win-at-chess.epd", 22862, 300, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = readFile(corpus_files::kEpdSuites / c.name);
        std::size_t crLfs = 0;
        for (std::size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2) ++crLfs;
        EXPECT_EQ(c.bytes, bytes.size());
        EXPECT_EQ(c.lineFeeds, static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
        EXPECT_EQ(c.crLfs, crLfs);
        EXPECT_EQ(c.zeros, static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\0')));
        EXPECT_EQ(c.lastLineEnd, bytes.ends_with('\n'));
    }
}

TEST(CorpusPgn, GamesWithFenTagsBecomeEpdLines) {
    if (const std::string why = corpus_files::missingGameFile("chess960-cutechess.pgn"); !why.empty())
        GTEST_SKIP() << why;
    const fs::path file = corpus_files::kGameFiles / "chess960-cutechess.pgn";
    ScratchDir work("corpus-960");
    const Outcome got = runProgram(programPath("quorlin"), {file.string(), "out.epd"}, work.path());
    EXPECT_EQ(0, got.status);
    EXPECT_NE(std::string::npos, got.console.find("\r\n4 positions.\r\n"));
    const auto back = splitCrLf(readFile(work / "out.epd"));
    ASSERT_EQ(4u, back.size());
    EXPECT_EQ("nbbrknrq/pppppppp/8/8/8/8/PPPPPPPP/NBBRKNRQ w KQkq - id \"00001\";", back[0]);
    for (std::size_t i = 0; i < back.size(); ++i)
        EXPECT_NE(std::string::npos, back[i].find(" id \"0000" + std::to_string(i + 1) + "\";"));
}

TEST(CorpusPgn, GamesWithoutFenTagsAreReportedOneByOne) {
    if (const std::string why = corpus_files::missingGameFile("games-adams.pgn"); !why.empty()) GTEST_SKIP() << why;
    const fs::path file = corpus_files::kGameFiles / "games-adams.pgn";
    ScratchDir work("corpus-adams");
    const Outcome got = runProgram(programPath("quorlin"), {file.string(), "out.epd"}, work.path());
    EXPECT_EQ(0, got.status);
    EXPECT_EQ("", readFile(work / "out.epd"));
    const auto console = splitCrLf(got.console);
    ASSERT_EQ(3u + 1374u + 1u, console.size());
    EXPECT_EQ("entry 1 has no valid FEN position, skipping...", console[3]);
    EXPECT_EQ("entry 1373 has no valid FEN position, skipping...", console[3 + 1372]);
    EXPECT_EQ("entry 1374: Unexpected end of file", console[3 + 1373]);
    EXPECT_EQ("1374 positions.", console.back());
}

}  // namespace
