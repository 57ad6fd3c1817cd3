// The I/O floor: reads INPUT in 1 MiB blocks, finds every line end with memchr, and writes
// exactly OUTPUT_BYTES to OUTPUT, repeating input blocks as needed and keeping the output in step
// with the input, as a converter's would be. Nothing a converter could do with the same input and
// output on one thread can be cheaper than this.
//   floor [--overlapped] INPUT OUTPUT OUTPUT_BYTES
// With --overlapped a reading thread fills a ring of four such blocks (counting their lines) while
// the main thread writes: the floor of a converter that streams through user space with its reading
// and writing beside each other.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

struct Floor {
    int in = -1, out = -1;
    std::uint64_t inputBytes = 0, outputBytes = 0;
    std::uint64_t read = 0, written = 0, lines = 0;

    std::uint64_t countLines(const char* block, std::size_t n) {
        std::uint64_t count = 0;
        for (const char* p = block; (p = static_cast<const char*>(std::memchr(p, '\n', block + n - p))); ++p) ++count;
        return count;
    }
    // Writes from `block` (of `n` bytes) until the output is as far along as the input.
    bool keepInStep(const char* block, std::size_t n) {
        const std::uint64_t target =
            inputBytes ? static_cast<std::uint64_t>(static_cast<long double>(outputBytes) * read / inputBytes)
                       : outputBytes;
        while (written < target) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(target - written, n));
            if (::write(out, block, chunk) != static_cast<ssize_t>(chunk)) return false;
            written += chunk;
        }
        return true;
    }
    bool finish(const char* block) {
        while (written < outputBytes) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(outputBytes - written, kBlock));
            if (::write(out, block, chunk) != static_cast<ssize_t>(chunk)) return false;
            written += chunk;
        }
        std::printf("%llu lines\n", static_cast<unsigned long long>(lines));
        return ::close(out) == 0;
    }
};

bool inLine(Floor& f) {
    std::unique_ptr<char[]> block(new char[kBlock]());
    for (;;) {
        const ssize_t n = ::read(f.in, block.get(), kBlock);
        if (n <= 0) break;
        f.read += static_cast<std::uint64_t>(n);
        f.lines += f.countLines(block.get(), static_cast<std::size_t>(n));
        if (!f.keepInStep(block.get(), static_cast<std::size_t>(n))) return false;
    }
    return f.finish(block.get());
}

bool overlapped(Floor& f) {
    constexpr std::size_t kBlocks = 4;
    std::unique_ptr<char[]> ring(new char[kBlocks * kBlock]());
    std::size_t sizes[kBlocks] = {};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t filled = 0;  // blocks read, not yet written from
    bool ended = false;
    std::uint64_t lines = 0;
    std::thread reader([&] {
        for (std::size_t tail = 0;; tail = (tail + 1) % kBlocks) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return filled < kBlocks; });
            }
            char* block = ring.get() + tail * kBlock;
            const ssize_t n = ::read(f.in, block, kBlock);
            if (n > 0) lines += f.countLines(block, static_cast<std::size_t>(n));
            std::lock_guard<std::mutex> lock(mutex);
            if (n <= 0) {
                ended = true;
            } else {
                sizes[tail] = static_cast<std::size_t>(n);
                ++filled;
            }
            changed.notify_all();
            if (n <= 0) return;
        }
    });
    bool ok = true;
    for (std::size_t head = 0;; head = (head + 1) % kBlocks) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return filled > 0 || ended; });
            if (filled == 0) break;
        }
        const char* block = ring.get() + head * kBlock;
        f.read += sizes[head];
        ok = ok && f.keepInStep(block, sizes[head]);
        std::lock_guard<std::mutex> lock(mutex);
        --filled;
        changed.notify_all();
    }
    reader.join();
    f.lines = lines;
    return ok && f.finish(ring.get());
}

}  // namespace

int main(int argc, char** argv) {
    const bool twoThreads = argc == 5 && std::strcmp(argv[1], "--overlapped") == 0;
    if (argc != 4 && !twoThreads) {
        std::fprintf(stderr, "usage: floor [--overlapped] INPUT OUTPUT OUTPUT_BYTES\n");
        return 2;
    }
    char** args = argv + (twoThreads ? 2 : 1);
    Floor f;
    f.in = ::open(args[0], O_RDONLY);
    f.out = ::open(args[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    struct stat st {};
    if (f.in < 0 || f.out < 0 || ::fstat(f.in, &st) != 0) return 2;
    f.inputBytes = static_cast<std::uint64_t>(st.st_size);
    f.outputBytes = std::strtoull(args[2], nullptr, 10);
    return (twoThreads ? overlapped(f) : inLine(f)) ? 0 : 1;
}
