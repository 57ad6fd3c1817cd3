// The I/O floor: reads INPUT in 1 MiB blocks, finds every line end with memchr, and writes
// exactly OUTPUT_BYTES to OUTPUT, repeating input blocks as needed. Nothing a converter could do
// with the same input and output can be cheaper than this.
//   floor INPUT OUTPUT OUTPUT_BYTES
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor INPUT OUTPUT OUTPUT_BYTES\n");
        return 2;
    }
    const int in = open(argv[1], O_RDONLY);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    struct stat st {};
    if (in < 0 || out < 0 || fstat(in, &st) != 0) return 2;
    const std::uint64_t inputBytes = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t outputBytes = std::strtoull(argv[3], nullptr, 10);
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::unique_ptr<char[]> block(new char[kBlock]);
    std::uint64_t read = 0, written = 0, lines = 0;
    for (;;) {
        const ssize_t n = ::read(in, block.get(), kBlock);
        if (n <= 0) break;
        read += static_cast<std::uint64_t>(n);
        for (const char* p = block.get(); (p = static_cast<const char*>(std::memchr(p, '\n', block.get() + n - p))); ++p) ++lines;
        // Keep the output in step with the input, as a converter's would be.
        const std::uint64_t target = inputBytes ? static_cast<std::uint64_t>(
                                                      static_cast<long double>(outputBytes) * read / inputBytes)
                                                : outputBytes;
        while (written < target) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(target - written, static_cast<std::uint64_t>(n)));
            if (::write(out, block.get(), chunk) != static_cast<ssize_t>(chunk)) return 1;
            written += chunk;
        }
    }
    while (written < outputBytes) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(outputBytes - written, kBlock));
        if (::write(out, block.get(), chunk) != static_cast<ssize_t>(chunk)) return 1;
        written += chunk;
    }
    std::printf("%llu lines\n", static_cast<unsigned long long>(lines));
    return close(out) == 0 ? 0 : 1;
}
