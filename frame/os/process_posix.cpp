#include "frame/os/process.h"

#include <atomic>
#include <cerrno>
#include <iterator>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "frame/io/stop_signal.h"
#include "frame/os/stop_signals_posix.h"

namespace frame {

CommandLine::CommandLine(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

unsigned availableProcessors() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return 1;  // the page's build has no threads: the browser's processors are not the run's
#endif
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set) > 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
#endif
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

namespace {
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The input's wake-up pipe, for the handler to end a waiting read with: it belongs to the stop,
// with the flag.
std::atomic<int> stopWake{-1};

// The stop signals that StopOnSignals keeps out of the run's threads, one bit each in the order of
// kStopSignals: only these are let in by the waits. One that whoever started the process kept
// out stays out, as one it ignored stays ignored; and before and after StopOnSignals none is.
std::atomic<unsigned> keptOut{0};

// The page's build has no signals to keep out, and its C library no masks to keep them out with.
#ifdef __EMSCRIPTEN__
constexpr bool kKeepsStopsOut = false;
#else
constexpr bool kKeepsStopsOut = true;
#endif

bool isKeptOut(std::size_t i) { return (keptOut.load() >> i & 1u) != 0; }

sigset_t keptOutSet() {
    sigset_t set;
    sigemptyset(&set);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        if (isKeptOut(i)) sigaddset(&set, kStopSignals[i]);
    return set;
}

sigset_t setOf(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    return set;
}

void setDefaultAction(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// Only async-signal-safe calls: an atomic exchange, write, sigaction, pthread_sigmask, raise.
extern "C" void onStopSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    if (!detail::stopSignal.compare_exchange_strong(none, signal)) {
        // A second signal ends the run at once, by that signal. It is blocked while its handler
        // runs, and stays so on return wherever the thread keeps it out outside a wait (a ppoll
        // gives the blocked mask back): let in, with the default action, it ends the process.
        setDefaultAction(signal);
        const sigset_t set = setOf(signal);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(signal);
    } else if (const int wake = stopWake.load(); wake >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(wake, &byte, 1);
    }
    errno = savedErrno;
}
}  // namespace

sigset_t maskToWaitWith() {
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        if (isKeptOut(i)) sigdelset(&mask, kStopSignals[i]);
    return mask;
}

void takePendingStop() {
    if (keptOut.load() == 0) return;
    sigset_t pending;
    if (::sigpending(&pending) != 0) return;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (isKeptOut(i) && sigismember(&pending, kStopSignals[i]) == 1) {
            // Let in, a pending signal is delivered before the mask call returns.
            const StopSignalsLetIn letIn;
            return;
        }
    }
}

StopSignalsLetIn::StopSignalsLetIn() {
    if (keptOut.load() == 0) return;
    const sigset_t stops = keptOutSet();
    if (::pthread_sigmask(SIG_UNBLOCK, &stops, &before_) != 0) return;
    for (int signal : kStopSignals) changed_ = changed_ || sigismember(&before_, signal) == 1;
}

StopSignalsLetIn::~StopSignalsLetIn() {
    if (changed_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

StopOnSignals::StopOnSignals(FileSource& input) {
    stopWake.store(input.wake_[1]);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait that one comes into ends with EINTR
    // Only a read that may wait (a pipe, a terminal) has a moment between its look at the stop
    // and its wait in which a signal could be lost; a regular file's reads never wait, and its run
    // takes its signals wherever they come, at no cost to its writes (letting the signals in
    // around every write took a run of 100k messages, its console a pipe, 1.3-1.4 times as long).
    const bool keepsOut = kKeepsStopsOut && input.mayWait_;
    sigset_t before;
    sigemptyset(&before);
    if (keepsOut) ::pthread_sigmask(SIG_BLOCK, nullptr, &before);
    sigset_t block;
    sigemptyset(&block);
    unsigned bits = 0;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        struct sigaction previous {};
        if (::sigaction(kStopSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        installed_[i] = ::sigaction(kStopSignals[i], &action, nullptr) == 0;
        // Kept out here, where whoever started the process did not keep it out already.
        if (keepsOut && installed_[i] && sigismember(&before, kStopSignals[i]) == 0)
            sigaddset(&block, kStopSignals[i]), bits |= 1u << i;
    }
    keptOut.store(bits);
    // Kept out of this thread from here on, and so out of every thread the run makes after it,
    // but in their waits (os/stop_signals_posix.h).
    if (bits != 0) ::pthread_sigmask(SIG_BLOCK, &block, nullptr);
}

StopOnSignals::~StopOnSignals() {
    // One that came after the last wait runs the handler here: the run ends by it, as stopped.
    if (const sigset_t unblock = keptOutSet(); keptOut.load() != 0) ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        if (installed_[i]) setDefaultAction(kStopSignals[i]);
    keptOut.store(0);
    stopWake.store(-1);
}

void endByStopSignal(int signal) {
    setDefaultAction(signal);
    const sigset_t set = setOf(signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // a signal whose default action does not end the process: none of the three
}

void prepareProcess() {
    // Descriptors are handed out lowest first, so each open lands on the one just found closed.
    for (int fd : {kStandardInput, kStandardOutput, kStandardError}) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            if (::open("/dev/null", fd == kStandardInput ? O_RDONLY : O_WRONLY) != fd) break;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace frame
