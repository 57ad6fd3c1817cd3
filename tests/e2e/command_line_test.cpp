// What the command line can do to the files: a shell's wildcard that matched more than one input
// puts a file name where the option letters go. Such a run converts nothing, opens and creates
// nothing and reads nothing of standard input; a string of letters runs as it always did.
#include <gtest/gtest.h>

#include <set>

#include "e2e/process.h"

namespace {

using namespace e2e;

const std::string kSuite = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 bm e5; id \"A.017\";\n";

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

std::string banner(const std::string& program) {
    return program == "sevrak" ? "\r\nEPD -> PGN   sevrak 1.0\r\n" : "\r\nPGN -> EPD   quorlin 1.0\r\n";
}

TEST(CommandLine, AFileNameWhereTheLettersGoIsRefusedBeforeAnythingIsOpened) {
    const struct {
        const char* program;
        std::vector<std::string> args;
        bool refused;
    } cases[] = {
        // `sevrak *.epd all.pgn` with a.epd and b.epd there; `quorlin *.pgn out.epd` the same.
        {"sevrak", {"a.epd", "b.epd", "all.pgn"}, true},
        {"quorlin", {"a.pgn", "b.pgn", "out.epd"}, true},
        // `sevrak *.epd -` and `quorlin *.pgn -`, the output meant for standard output.
        {"sevrak", {"a.epd", "b.epd", "-"}, true},
        {"quorlin", {"a.pgn", "b.pgn", "-"}, true},
        {"sevrak", {"a.epd", "out.pgn", "sub/x"}, true},
        {"sevrak", {"a.epd", "out.pgn", "sub\\x"}, true},
        {"quorlin", {"a.pgn", "out.epd", "/tmp/out"}, true},
        // Names that exist: a file, a folder, without any sign of a name in them.
        {"sevrak", {"a.epd", "out.pgn", "letters"}, true},
        {"quorlin", {"a.pgn", "out.epd", "sub"}, true},
        // Letters, as the usage screen describes them, and what people type.
        {"sevrak", {"a.epd", "out.pgn", "vVbBpPeEiIgG"}, false},
        {"sevrak", {"a.epd", "out.pgn", "-v"}, false},
        {"quorlin", {"a.pgn", "out.epd", "vV"}, false},
        {"sevrak", {"a.epd", "out.pgn", "-b /p"}, false},
        {"quorlin", {"a.pgn", "out.epd", "bpeig"}, false},
        {"sevrak", {"a.epd", "out.pgn", ""}, false},
    };
    for (const auto& c : cases) {
        std::string line = c.program;
        for (const auto& arg : c.args) line += " '" + arg + "'";
        SCOPED_TRACE(line);
        ScratchDir work("command-line");
        writeFile(work / "a.epd", kSuite);
        writeFile(work / "b.epd", kSuite);
        writeFile(work / "a.pgn", "[Site \"x\"]\n[FEN \"8/8/8/8/8/8/8/K6k w - - 0 1\"]\n");
        writeFile(work / "b.pgn", "[Site \"y\"]\n");
        writeFile(work / "letters", "");
        fs::create_directory(work / "sub");
        const std::set<std::string> before = namesIn(work.path());
        Pipe in, out;
        ASSERT_EQ(6, ::write(in.write, "typed\n", 6));
        Surroundings s;
        s.input = in.read;
        s.output = out.write;
        const pid_t pid = start(programPath(c.program), c.args, work.path(), s);
        out.closeWrite();
        const std::string console = drain(out.read, 10000);
        const Ended end = waitWithin(pid, 10000);
        in.closeWrite();
        if (!c.refused) {
            EXPECT_EQ(0, end.status) << console;
            continue;
        }
        EXPECT_EQ(1, end.status);
        EXPECT_EQ(banner(c.program) + c.args[2] + " looks like a file name, not option letters\r\n", console);
        EXPECT_EQ(before, namesIn(work.path())) << "nothing created";
        EXPECT_EQ(kSuite, readFile(work / "b.epd"));
        EXPECT_EQ("[Site \"y\"]\n", readFile(work / "b.pgn"));
        EXPECT_EQ("typed\n", drain(in.read, 10000)) << "standard input is not read";
    }
}

// A wildcard that reaches the program as it was typed (from a program that starts it without a
// shell, or on Windows, whose runtime must not expand it) is a name like any other.
TEST(CommandLine, AWildcardThatReachesTheProgramIsANameAsTyped) {
    ScratchDir work("wildcard");
    writeFile(work / "a.epd", kSuite);
    writeFile(work / "b.epd", kSuite);
    const Outcome got = runProgram(programPath("sevrak"), {"*.epd", "out.pgn"}, work.path());
    EXPECT_EQ(2, got.status);
    EXPECT_EQ(banner("sevrak") + "cannot open *.epd\r\n", got.console);
    EXPECT_EQ((std::set<std::string>{"a.epd", "b.epd"}), namesIn(work.path()));
}

// A status 1 is the programs' usage path only behind their banner; with the banner on neither
// stream the wrapper ended by itself before the program ran (Wine that could not set up the
// process), which the harness names as the wrapper's fault.
TEST(CommandLine, AStatusOneWithoutTheBannerIsTheWrappersOwn) {
    const std::string usage = banner("quorlin") + "\r\nusage is: quorlin <in> <out> [vVbBpPeEiIgG]\r\n";
    const struct {
        int status;
        std::string console, error;
        bool wrappers;
    } cases[] = {
        {1, usage, "", false},
        // The output on standard output: the console, and the refusal, on standard error.
        {1, "[Site \"x\"]\r\n", banner("quorlin") + "x looks like a file name, not option letters\r\n", false},
        {1, "", "", true},
        {1, "", "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n", true},
        {1, banner("sevrak"), "", true},                // the other program's banner
        {1, "PGN -> EPD   quorlin 1.0\r\n", "", true},  // not from the start of the console
        {2, "", "", false},                             // not the usage status: the test's own checks judge it
        {0, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.console) + " / " + testing::PrintToString(c.error));
        EXPECT_EQ(c.wrappers, endedBeforeTheProgram(c.status, c.console, c.error, "quorlin"));
    }
    // The real usage screens, which end with 1 too, are the programs' own.
    for (const char* program : {"sevrak", "quorlin"}) {
        SCOPED_TRACE(program);
        ScratchDir work("usage-status");
        const Outcome got = runProgram(programPath(program), {}, work.path());
        EXPECT_EQ(1, got.status);
        EXPECT_FALSE(endedBeforeTheProgram(got.status, got.console, "", program)) << got.console;
    }
}

}  // namespace
