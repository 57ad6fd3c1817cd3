/*
 * Wraps C streams as the frame's byte source and sink, opens them in binary mode without a buffer,
 * and answers questions about paths before they are used.
 */
#include "frame/files.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace frame {

std::ptrdiff_t FileSource::read(char* data, std::size_t size) {
    const std::size_t got = std::fread(data, 1, size, file_);
    if (got > 0) return static_cast<std::ptrdiff_t>(got);
    // A count of zero means either the end or an error, and only the stream's error flag tells
    // which; bytes read before an error are returned first.
    return std::ferror(file_) ? -1 : 0;
}

bool FileSink::write(const char* data, std::size_t size) {
    return std::fwrite(data, 1, size, file_) == size;
}

namespace {
std::FILE* openUnbuffered(const char* name, const char* mode) {
    std::FILE* file = std::fopen(name, mode);
    if (file) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}
}  // namespace

std::FILE* openForReading(const char* name) { return openUnbuffered(name, "rb"); }
std::FILE* openForWriting(const char* name) { return openUnbuffered(name, "wb"); }

bool isDirectory(const char* name) {
    std::error_code ec;
    return std::filesystem::is_directory(name, ec);
}

bool namesSameFile(const char* input, const char* output) {
    std::error_code ec;
    // Only a regular file can be emptied under the run's feet; devices such as /dev/null are
    // fine on both sides.
    if (!std::filesystem::is_regular_file(input, ec)) return false;
    // With the error code passed, a failure such as an output that does not exist yet gives false
    // instead of an exception.
    return std::filesystem::equivalent(input, output, ec);
}

void useBinaryStandardOutput() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // Must come before anything is written to stdout, since setvbuf is only valid on a stream not
    // yet used.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

}  // namespace frame
