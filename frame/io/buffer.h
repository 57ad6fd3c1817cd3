#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

namespace frame {

struct FreeMemory {
    void operator()(void* p) const { std::free(p); }
};

// Memory of a run's own, for plain elements, given back with the owner.
template <typename T>
using Buffer = std::unique_ptr<T[], FreeMemory>;

// The step in which allocateCleared() touches its memory: no page is larger than this is small.
inline constexpr std::size_t kTouchStep = 4096;

// `count` elements, every byte cleared and every page written, so that all of the memory is the
// run's from the start, resident: a run takes as much on a small file as on a large one, and
// under a limit of resident memory (a container's) the shortage shows here, before the output is
// opened, never in the middle of a run with the output half written. A clear alone would not do:
// the compiler makes malloc and memset one calloc, whose large blocks are untouched zero pages.
// The writes through a volatile pointer cannot be folded away. Null when the memory cannot be
// had. Never throws: under a tight memory limit the C++ runtime may have no room even for the
// exception that would tell it, and the run must still end with its message.
template <typename T>
Buffer<T> allocateCleared(std::size_t count) {
    static_assert(std::is_trivial_v<T>);
    const std::size_t bytes = count * sizeof(T);
    void* memory = std::malloc(bytes);
    if (!memory) return nullptr;
    std::memset(memory, 0, bytes);
    volatile char* const page = static_cast<char*>(memory);
    for (std::size_t at = 0; at < bytes; at += kTouchStep) page[at] = 0;
    return Buffer<T>(static_cast<T*>(memory));
}

}  // namespace frame
