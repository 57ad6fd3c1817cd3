// Golden runs: each folder under tests/golden holds one run of a program and its exact result.
//
//   args              one argument a line; the first line names the program (sevrak, quorlin)
//   stdin             optional: standard input (else it is at its end)
//   input/            the files of the work folder before the run
//   expected/console  standard output, byte for byte
//   expected/status   the exit status
//   expected/files/   every file of the work folder after the run, byte for byte
//   native-line-ends  optional: the console has the platform's line ends (--help, --version): LF
//                     as expected/console holds it, CR LF from a Windows build
//
// GOLDEN_UPDATE=1 rewrites the expected/ folders from the current programs; review the diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "e2e/process.h"

namespace {

using namespace e2e;

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(GOLDEN_DIR))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> filesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = readFile(entry.path());
    return files;
}

// The programs under test are the Windows build's, run through Wine.
bool windowsBuild() {
    const char* suffix = std::getenv("SEVRAK_PROGRAM_SUFFIX");
    return suffix && std::string(suffix) == ".exe";
}

std::string withCrLf(const std::string& text) {
    std::string crLf;
    for (char c : text) crLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crLf;
}

class Golden : public testing::TestWithParam<std::string> {};

TEST_P(Golden, ConsoleStatusAndFilesMatch) {
    const fs::path dir = fs::path(GOLDEN_DIR) / GetParam();
    std::vector<std::string> args;
    {
        std::istringstream lines(readFile(dir / "args"));
        for (std::string line; std::getline(lines, line);) args.push_back(line);
    }
    ASSERT_FALSE(args.empty());
    const std::string program = args.front();
    args.erase(args.begin());

    ScratchDir work("golden-" + GetParam());
    if (fs::exists(dir / "input")) fs::copy(dir / "input", work.path(), fs::copy_options::recursive);
    const std::string stdinPath = fs::exists(dir / "stdin") ? (dir / "stdin").string() : "/dev/null";
    const Outcome got = runProgram(programPath(program), args, work.path(), stdinPath);
    const auto files = filesIn(work.path());

    if (const char* update = std::getenv("GOLDEN_UPDATE"); update && std::string(update) == "1") {
        fs::remove_all(dir / "expected");
        fs::create_directories(dir / "expected" / "files");
        writeFile(dir / "expected" / "console", got.console);
        writeFile(dir / "expected" / "status", std::to_string(got.status) + "\n");
        for (const auto& [name, bytes] : files) {
            fs::create_directories((dir / "expected" / "files" / name).parent_path());
            writeFile(dir / "expected" / "files" / name, bytes);
        }
        GTEST_SKIP() << "expected results rewritten";
    }
    std::string console = readFile(dir / "expected" / "console");
    if (fs::exists(dir / "native-line-ends") && windowsBuild()) console = withCrLf(console);
    EXPECT_EQ(console, got.console);
    EXPECT_EQ(readFile(dir / "expected" / "status"), std::to_string(got.status) + "\n");
    EXPECT_EQ(filesIn(dir / "expected" / "files"), files);
}

INSTANTIATE_TEST_SUITE_P(Runs, Golden, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
