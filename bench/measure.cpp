// Runs commands in turn, RUNS rounds, and prints for each, one line a command: its median wall,
// user and system time in seconds, the peak resident memory in KiB of its largest run, and the
// medians over the rounds of its wall time divided by the first command's, and by the second's, in
// the same round. Taking the commands in turn lets a load on a shared machine fall on all of them
// alike, and the ratio of each round's pair cancels what the round had in common. The standard output of the first
// command goes to STDOUT_FILE, of the second to STDOUT_FILE.2 and so on, so that no run pays for
// emptying another's; a run that fails ends the measurement.
//   measure RUNS STDOUT_FILE COMMAND [ARGS...] [-- COMMAND [ARGS...]]...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Command {
    std::vector<char*> argv;
    std::string stdoutFile;
    std::vector<double> seconds, user, system;
    long peakKiB = 0;
};

bool runOnce(Command& command) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(command.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDONLY);
        dup2(out, 1);
        dup2(null, 0);
        execvp(command.argv[0], command.argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    command.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    command.user.push_back(static_cast<double>(usage.ru_utime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec) / 1e6);
    command.system.push_back(static_cast<double>(usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_stime.tv_usec) / 1e6);
    command.peakKiB = std::max(command.peakKiB, usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: measure RUNS STDOUT_FILE COMMAND [ARGS...] [-- COMMAND [ARGS...]]...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<Command> commands(1);
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
            continue;
        }
        commands.back().argv.push_back(argv[i]);
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        commands[i].argv.push_back(nullptr);
        commands[i].stdoutFile = std::string(argv[2]) + (i ? "." + std::to_string(i + 1) : "");
    }
    for (int round = 0; round < runs; ++round) {
        for (Command& command : commands) {
            if (!runOnce(command)) {
                std::fprintf(stderr, "measure: %s failed\n", command.argv[0]);
                return 1;
            }
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    // Each round's ratio to the first command and to the second (the two floors of bench/run).
    const Command& second = commands[commands.size() > 1 ? 1 : 0];
    for (Command& command : commands) {
        std::vector<double> ratios, secondRatios;
        for (std::size_t r = 0; r < command.seconds.size(); ++r) {
            ratios.push_back(command.seconds[r] / commands[0].seconds[r]);
            secondRatios.push_back(command.seconds[r] / second.seconds[r]);
        }
        std::printf("%.4f %.4f %.4f %ld %.3f %.3f\n", median(command.seconds), median(command.user),
                    median(command.system), command.peakKiB, median(ratios), median(secondRatios));
    }
    return 0;
}
