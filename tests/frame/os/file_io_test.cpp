// The file source and sink on a pipe when a signal interrupts a system call that waits. The
// programs install no handler, so only a test can put one in: without SA_RESTART the kernel
// ends the waiting call with EINTR, which is no failure of the file; the call is made again.
#include "frame/os/file_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "test_support.h"
#include "watchdog.h"

namespace {

std::atomic<int> interruptions{0};

void countInterruption(int) { interruptions.fetch_add(1); }

// A SIGUSR1 handler without SA_RESTART for the test's time; the one before it comes back after.
class InterruptingHandler {
public:
    InterruptingHandler() {
        interruptions = 0;
        struct sigaction action {};
        action.sa_handler = countInterruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &previous_);
    }
    ~InterruptingHandler() { ::sigaction(SIGUSR1, &previous_, nullptr); }
    InterruptingHandler(const InterruptingHandler&) = delete;
    InterruptingHandler& operator=(const InterruptingHandler&) = delete;

private:
    struct sigaction previous_ {};
};

// Under an emulator the kernel shows the emulator's own system calls, by the host's numbers: no
// test can see where the emulated thread waits.
#ifdef SEVRAK_TEST_EMULATOR
constexpr const char* kEmulator = SEVRAK_TEST_EMULATOR;
#else
constexpr const char* kEmulator = nullptr;
#endif

// True once thread `tid` of this process waits in system call `number`; false after 20 s (a
// failure signal only).
bool waitUntilWaitingIn(pid_t tid, long number) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    for (int i = 0; i < 20000; ++i) {
        std::ifstream file(path);
        long call = -1;
        if (file >> call && call == number) return true;
        ::usleep(1000);
    }
    return false;
}

// Interrupts `thread` (whose id is `tid`) once it waits in system call `number`, then waits until
// the handler has run (a failure signal only, as above).
void interruptWhileWaiting(pthread_t thread, pid_t tid, long number) {
    if (!waitUntilWaitingIn(tid, number)) return;
    ::pthread_kill(thread, SIGUSR1);
    for (int i = 0; i < 20000 && interruptions == 0; ++i) ::usleep(1000);
}

TEST(FileSource, AReadInterruptedByASignalIsMadeAgain) {
    const watchdog::Watchdog watch("a read on a pipe, interrupted by a signal, to bring its bytes");
    if (kEmulator) GTEST_SKIP() << "skipped: under " << kEmulator << " no test can see where a thread waits";
    InterruptingHandler handler;
    test_support::PipeEnds pipe;
    ASSERT_LE(0, pipe.read);
    const pthread_t self = ::pthread_self();
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    std::thread writer([&] {
        interruptWhileWaiting(self, tid, SYS_ppoll);  // a pipe's read waits in the poll before it
        ASSERT_EQ(4, ::write(pipe.write, "abc\n", 4));
    });
    char buffer[16] = {};
    const std::ptrdiff_t got = frame::FileSource(pipe.read).read(buffer, sizeof buffer);
    writer.join();
    EXPECT_EQ(1, interruptions.load()) << "the signal came while the read waited";
    ASSERT_EQ(4, got) << "an interrupted read is no read error";
    EXPECT_EQ("abc\n", std::string(buffer, 4));
}

TEST(FileSink, AWriteInterruptedByASignalIsMadeAgain) {
    const watchdog::Watchdog watch("a write on a full pipe, interrupted by a signal, to be taken");
    if (kEmulator) GTEST_SKIP() << "skipped: under " << kEmulator << " no test can see where a thread waits";
    InterruptingHandler handler;
    test_support::PipeEnds pipe;
    ASSERT_LE(0, pipe.read);
    // A full pipe, so that the sink's write waits.
    ::fcntl(pipe.write, F_SETFL, ::fcntl(pipe.write, F_GETFL) | O_NONBLOCK);
    std::size_t filled = 0;
    const std::string filler(4096, 'f');
    for (ssize_t n; (n = ::write(pipe.write, filler.data(), filler.size())) > 0;) filled += static_cast<std::size_t>(n);
    ::fcntl(pipe.write, F_SETFL, ::fcntl(pipe.write, F_GETFL) & ~O_NONBLOCK);
    const pthread_t self = ::pthread_self();
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    std::string arrived;
    std::thread reader([&] {
        interruptWhileWaiting(self, tid, SYS_write);
        char buffer[65536];
        while (arrived.size() < filled + 4) {
            const ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
            if (n <= 0) break;
            arrived.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const bool written = frame::FileSink(pipe.write).write("abc\n", 4);
    if (!written) {  // the reader then meets the end of the pipe
        ::close(pipe.write);
        pipe.write = -1;
    }
    reader.join();
    EXPECT_EQ(1, interruptions.load()) << "the signal came while the write waited";
    EXPECT_TRUE(written) << "an interrupted write is no write error";
    EXPECT_EQ(filled + 4, arrived.size());
    EXPECT_EQ("abc\n", arrived.substr(arrived.size() >= 4 ? arrived.size() - 4 : 0));
}

}  // namespace
