// The committed cases of the parallel fuzz target, each once, through the batches and the line
// loop on one thread: the same bytes. Here they run under every build of the tests, the
// sanitizers' included, which the fuzzing does not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "parallel_case.h"
#include "watchdog.h"

namespace {

namespace fs = std::filesystem;

TEST(ParallelCorpus, EveryCaseGivesTheBytesOfTheLoopOnOneThread) {
    std::size_t cases = 0;
    for (const auto& entry : fs::directory_iterator(PARALLEL_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const watchdog::Watchdog watch("the batches of " + entry.path().filename().string() + " to be converted");
        const auto [inBatches, onOneThread] =
            parallel_case::run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(onOneThread.output, inBatches.output) << entry.path().filename();
        EXPECT_EQ(onOneThread.console, inBatches.console) << entry.path().filename();
        ++cases;
    }
    EXPECT_LT(0u, cases);
}

}  // namespace
