// What the command line can do to the files: a shell's wildcard that matched more than one input
// puts a file name where the option letters go. Such a run converts nothing, opens and creates
// nothing and reads nothing of standard input; a string of letters runs as it always did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string_view>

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

// A run with "typed\n" waiting on its standard input, which stays open while it runs: a run that
// waited for Enter would hang there, and fails within the bound instead. With `inputIsStdin`
// that pipe is also the run's input ("-"); otherwise standard input is the null device.
struct Attempt {
    std::string console;
    Ended end;
    std::string unread;  // what was left of standard input
};

Attempt runWithInputOpen(const char* program, const std::vector<std::string>& args, const fs::path& dir,
                         bool keyboard = true) {
    Pipe in, out;
    EXPECT_EQ(6, ::write(in.write, "typed\n", 6));
    Surroundings s;
    s.input = keyboard ? in.read : -1;
    s.output = out.write;
    const pid_t pid = start(programPath(program), args, dir, s);
    out.closeWrite();
    Attempt run;
    run.console = drain(out.read, 10000);
    run.end = waitWithin(pid, 10000);
    in.closeWrite();
    run.unread = drain(in.read, 10000);
    return run;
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
        // A symbolic link that points nowhere exists as a link: `sevrak *.epd all.pgn` matches it.
        {"sevrak", {"a.epd", "out.pgn", "dangling"}, true},
        // Letters, as the usage screen describes them, and what people type.
        {"sevrak", {"a.epd", "out.pgn", "vVbBpPeEiIgG"}, false},
        {"sevrak", {"a.epd", "out.pgn", "-v"}, false},
        {"quorlin", {"a.pgn", "out.epd", "vV"}, false},
        {"sevrak", {"a.epd", "out.pgn", "-b /p"}, false},
        {"quorlin", {"a.pgn", "out.epd", "bpeig"}, false},
        {"sevrak", {"a.epd", "out.pgn", ""}, false},
    };
    // Wine answers a look at a link with what the link points to, where Windows describes the
    // link itself: under Wine the dangling link is a name that does not exist.
    const char* suffix = std::getenv("SEVRAK_PROGRAM_SUFFIX");
    const bool underWine = suffix && std::string_view(suffix) == ".exe";
    for (const auto& c : cases) {
        std::string line = c.program;
        for (const auto& arg : c.args) line += " '" + arg + "'";
        SCOPED_TRACE(line);
        if (underWine && c.args.back() == "dangling") continue;
        ScratchDir work("command-line");
        writeFile(work / "a.epd", kSuite);
        writeFile(work / "b.epd", kSuite);
        writeFile(work / "a.pgn", "[Site \"x\"]\n[FEN \"8/8/8/8/8/8/8/K6k w - - 0 1\"]\n");
        writeFile(work / "b.pgn", "[Site \"y\"]\n");
        writeFile(work / "letters", "");
        fs::create_directory(work / "sub");
        fs::create_symlink("nowhere", work / "dangling");
        const std::set<std::string> before = namesIn(work.path());
        const Attempt run = runWithInputOpen(c.program, c.args, work.path());
        if (!c.refused) {
            EXPECT_EQ(0, run.end.status) << run.console;
            continue;
        }
        EXPECT_EQ(1, run.end.status);
        EXPECT_EQ(banner(c.program) + c.args[2] + " looks like a file name, not option letters\r\n", run.console);
        EXPECT_EQ(before, namesIn(work.path())) << "nothing created";
        EXPECT_EQ(kSuite, readFile(work / "b.epd"));
        EXPECT_EQ("[Site \"y\"]\n", readFile(work / "b.pgn"));
        EXPECT_EQ("typed\n", run.unread) << "standard input is not read";
    }
}

// `sevrak *.epd` in a folder of exactly two suites is `sevrak a.epd b.epd`: an output that names an
// existing file of the kind the program reads is refused (status 1, no wait for Enter) and left
// as it was; a new one of such a name is made, and every other output is written as ever.
TEST(CommandLine, AnExistingInputOfTheProgramIsNeverItsOutput) {
    const struct {
        const char* program;
        std::vector<std::string> args;
        bool refused;
    } cases[] = {
        {"sevrak", {"a.epd", "b.epd"}, true},
        {"sevrak", {"a.epd", "B.EPD", "V"}, true},
        {"sevrak", {"-", "b.epd"}, true},
        {"sevrak", {"a.epd", "sub/c.Epd"}, true},
        {"quorlin", {"a.pgn", "b.pgn"}, true},
        {"quorlin", {"a.pgn", "B.PGN", "bpeig"}, true},
        // New files of such names, and existing files of the other kind, as ever.
        {"sevrak", {"a.epd", "new.epd"}, false},
        {"quorlin", {"a.pgn", "new.pgn"}, false},
        {"sevrak", {"a.epd", "b.pgn"}, false},
        {"quorlin", {"a.pgn", "b.epd"}, false},
        {"sevrak", {"a.epd", "b.epd.bak"}, false},
        {"sevrak", {"a.epd", ".epd"}, false},
    };
    for (const auto& c : cases) {
        std::string line = c.program;
        for (const auto& arg : c.args) line += " '" + arg + "'";
        SCOPED_TRACE(line);
        ScratchDir work("input-as-output");
        writeFile(work / "a.epd", kSuite);
        writeFile(work / "a.pgn", "[Site \"x\"]\n[FEN \"8/8/8/8/8/8/8/K6k w - - 0 1\"]\n");
        // The output exists, but where its name says new: one name a folder, since Windows finds
        // names without case.
        const fs::path output = work / c.args[1];
        fs::create_directories(output.parent_path());
        if (!c.args[1].starts_with("new")) writeFile(output, "kept\n");
        const Attempt run = runWithInputOpen(c.program, c.args, work.path(), c.args[0] == "-");
        if (!c.refused) {
            EXPECT_EQ(0, run.end.status) << run.console;
            EXPECT_NE("kept\n", readFile(output));
            continue;
        }
        EXPECT_EQ(1, run.end.status);
        const std::string ending = c.program == std::string("sevrak") ? ".epd" : ".pgn";
        EXPECT_EQ(banner(c.program) + c.args[1] + " is an existing " + ending +
                      " file, taken for an input: not written over\r\n",
                  run.console);
        EXPECT_EQ("kept\n", readFile(output));
    }
}

// --blank-lines in front of the names is sevrak's layout switch; quorlin, which writes EPD, refuses
// it at once (status 1, no wait for Enter, nothing opened), and a file of that very name is
// given as ./--blank-lines.
TEST(CommandLine, TheBlankLinesSwitchStandsInFrontOfTheNames) {
    const struct {
        const char* program;
        std::vector<std::string> args;
        int status;
        std::string consoleEnd;
    } cases[] = {
        {"sevrak", {"--blank-lines", "a.epd", "out.pgn"}, 0, "1 positions\r\n"},
        {"sevrak", {"--blank-lines", "a.epd", "out.pgn", "bV"}, 0, "1 positions\r\n"},
        {"sevrak", {"./--blank-lines", "out.pgn"}, 0, "1 positions\r\n"},
        {"quorlin",
         {"--blank-lines", "a.pgn", "out.epd"},
         1,
         "--blank-lines spaces PGN records: quorlin writes EPD, one line a position\r\n"},
        {"quorlin",
         {"--blank-lines"},
         1,
         "--blank-lines spaces PGN records: quorlin writes EPD, one line a position\r\n"},
        // Behind the names it is what it always was: here the name of a file that exists.
        {"sevrak",
         {"a.epd", "out.pgn", "--blank-lines"},
         1,
         "--blank-lines looks like a file name, not option letters\r\n"},
    };
    for (const auto& c : cases) {
        std::string line = c.program;
        for (const auto& arg : c.args) line += " '" + arg + "'";
        SCOPED_TRACE(line);
        ScratchDir work("blank-lines");
        writeFile(work / "a.epd", kSuite);
        writeFile(work / "--blank-lines", kSuite);
        writeFile(work / "a.pgn", "[Site \"x\"]\n[FEN \"8/8/8/8/8/8/8/K6k w - - 0 1\"]\n");
        const Attempt run = runWithInputOpen(c.program, c.args, work.path());
        EXPECT_EQ(c.status, run.end.status) << run.console;
        EXPECT_TRUE(run.console.ends_with(c.consoleEnd)) << run.console;
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(work / "out.epd") || fs::exists(work / "out.pgn"));
        }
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
