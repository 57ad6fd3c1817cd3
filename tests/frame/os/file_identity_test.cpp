#include "frame/os/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <pty.h>
#include <unistd.h>

#include "frame/os/terminal.h"
#include "test_support.h"

namespace {

// What the frame asks of its console and input for the progress line: is it a terminal, how wide,
// and how much is there to read; for the run's layout, its first bytes, looked at in place.
TEST(Descriptors, TerminalWidthAndWhatIsLeftToRead) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 57;
    size.ws_row = 20;
    ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, &size));
    EXPECT_TRUE(frame::isTerminal(slave));
    EXPECT_EQ(57, frame::terminalColumns(slave));
    EXPECT_EQ(-1, frame::bytesLeftToRead(slave));
    ::close(master);
    ::close(slave);

    test_support::PipeEnds pipe;
    EXPECT_FALSE(frame::isTerminal(pipe.write));
    EXPECT_EQ(0, frame::terminalColumns(pipe.write));
    EXPECT_EQ(-1, frame::bytesLeftToRead(pipe.read));
    char peeked[8];
    EXPECT_EQ(-1, frame::peekRegularFile(pipe.read, peeked, sizeof peeked))
        << "a pipe's bytes cannot be looked at twice";

    std::string name = (std::filesystem::temp_directory_path() / "sevrak-file-identity-test-XXXXXX").string();
    const int file = ::mkstemp(name.data());
    ASSERT_LE(0, file);
    ::unlink(name.c_str());
    ASSERT_EQ(10, ::write(file, "0123456789", 10));
    EXPECT_FALSE(frame::isTerminal(file));
    EXPECT_EQ(0, frame::bytesLeftToRead(file)) << "read from where it stands, at its end";
    ASSERT_EQ(3, ::lseek(file, 3, SEEK_SET));
    EXPECT_EQ(7, frame::bytesLeftToRead(file)) << "an input handed over part read (as standard input may be)";
    // The bytes looked at are read again from where the input stands.
    ASSERT_EQ(5, frame::peekRegularFile(file, peeked, 5));
    EXPECT_EQ("34567", std::string(peeked, 5));
    char next[4];
    ASSERT_EQ(4, ::read(file, next, sizeof next));
    EXPECT_EQ("3456", std::string(next, 4));
    ::close(file);
}

}  // namespace
