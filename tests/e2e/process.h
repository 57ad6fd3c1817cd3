#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The lines of text that a program wrote, each of which must end in CR LF.
inline std::vector<std::string> splitCrLf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    if (start != bytes.size()) lines.push_back("(no CR LF at the end) " + bytes.substr(start));
    return lines;
}

inline std::string shellQuote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct Outcome {
    std::string console;
    int status = -1;
};

// Runs `program` with `args` in `cwd`, standard input from `stdinPath`; the console bytes are
// captured outside `cwd` so that the folder holds only what the program wrote.
inline Outcome runProgram(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                          const std::string& stdinPath = "/dev/null") {
    const fs::path capture = cwd.parent_path() / (cwd.filename().string() + ".console");
    // SEVRAK_RUN_WRAPPER puts a command such as valgrind in front of every run.
    const char* wrapper = std::getenv("SEVRAK_RUN_WRAPPER");
    std::string command = "cd " + shellQuote(cwd.string()) + " && " + (wrapper ? std::string(wrapper) + " " : "") +
                          shellQuote(program.string());
    for (const auto& arg : args) command += " " + shellQuote(arg);
    command += " <" + shellQuote(stdinPath) + " >" + shellQuote(capture.string());
    const int raw = std::system(command.c_str());
    Outcome outcome{readFile(capture), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
    fs::remove(capture);
    return outcome;
}

// The program to run by its name. SEVRAK_PROGRAM_DIR and SEVRAK_PROGRAM_SUFFIX run other builds
// of the programs through the same cases, such as the Windows .exe files under Wine (with
// SEVRAK_RUN_WRAPPER=wine).
inline fs::path programPath(const std::string& name) {
    if (const char* dir = std::getenv("SEVRAK_PROGRAM_DIR")) {
        const char* suffix = std::getenv("SEVRAK_PROGRAM_SUFFIX");
        return fs::path(dir) / (name + (suffix ? suffix : ""));
    }
    return name == "quorlin" ? QUORLIN_BIN : SEVRAK_BIN;
}

// A fresh, empty folder under the system's temporary folder, removed again on destruction.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name) {
        path_ = fs::temp_directory_path() / ("sevrak-e2e-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

}  // namespace e2e
