#pragma once

#include <cstdio>

#include "frame/byte_stream.h"

namespace frame {

// The platform's side of the text-mode layer: files are opened in binary mode and the frame
// does the translation itself, so the bytes are the same everywhere.

class FileSource final : public ByteSource {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}
    std::ptrdiff_t read(char* data, std::size_t size) override;

private:
    std::FILE* file_;
};

class FileSink final : public ByteSink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    bool write(const char* data, std::size_t size) override;

private:
    std::FILE* file_;
};

// Opens a file unbuffered (the frame buffers itself); null when it cannot be opened.
std::FILE* openForReading(const char* name);
std::FILE* openForWriting(const char* name);

bool isDirectory(const char* name);
// True when `output` names the existing regular file `input` under any name or link.
bool namesSameFile(const char* input, const char* output);

// Puts standard output in binary mode where the platform has a text mode of its own, so that
// the console gets CR LF from the frame only, never a doubled CR.
void useBinaryStandardOutput();

}  // namespace frame
