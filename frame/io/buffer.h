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

// `count` elements, every byte cleared, so that all of the memory is the run's from the start
// (a run then takes as much on a small file as on a large one); null when it cannot be had.
// Never throws: under a tight memory limit the C++ runtime may have no room even for the
// exception that would tell it, and the run must still end with its message.
template <typename T>
Buffer<T> allocateCleared(std::size_t count) {
    static_assert(std::is_trivial_v<T>);
    void* memory = std::malloc(count * sizeof(T));
    if (memory) std::memset(memory, 0, count * sizeof(T));
    return Buffer<T>(static_cast<T*>(memory));
}

}  // namespace frame
