#pragma once

#include <cstddef>
#include <cstdint>

namespace frame {

// What the run's files are, by their names and descriptors, before and while they are open.

// True when `output` names what `input` reads (the same regular file, FIFO or block device,
// under any name or link, or through "-"): opening it for writing would empty or overwrite the
// input, or wait for ever on a FIFO. Decided from the names alone, before either is opened.
// Character devices such as /dev/null are fine on both sides.
bool namesSameFile(const char* input, const char* output);

// True when the descriptor `fd` (the console) is what `input` reads, or what `output` writes, by
// the file identity of namesSameFile: text printed there would go into one of the run's files.
bool descriptorIsInput(int fd, const char* input);
bool descriptorIsOutput(int fd, const char* output);

// True when `name` names a file or folder that exists; nothing is opened or created.
bool nameExists(const char* name);

// True when `name` names a file on a disk that exists (through a link too); not a folder, a
// device or a pipe.
bool namesExistingFile(const char* name);

// True when `fd` writes to a regular file (on a disk), not to a terminal, pipe or device.
bool isRegularFile(int fd);

// What is left to read from `fd` when it reads a regular file (its size less where it stands),
// else -1: the size a run's share done is counted against.
std::int64_t bytesLeftToRead(int fd);

// Up to `size` of the next bytes that `fd` will read, where it reads a regular file, without
// moving the place it reads from; -1 where they cannot be had so (anything but a regular file,
// or Windows, where a read at a place moves the place read from too). How the run's work is laid out is decided by
// them; what is read and converted never is.
std::ptrdiff_t peekRegularFile(int fd, char* data, std::size_t size);

}  // namespace frame
