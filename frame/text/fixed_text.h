#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace frame {

// Copies `n` bytes. Values are a few characters long and their lengths vary from line to line:
// two overlapping moves of the largest size that fits take about the same steps whatever the
// length, where a loop's end, or a string move's start-up, costs more than the copy. 2.2-2.4 ns
// a copy against 4.1-4.4 for memcpy on the converters' copies (micro_bench BM_CopyShort*, best of
// 20 runs); with memcpy the converters run 2-3% more instructions, less than their timing noise.
inline void copyShort(char* to, const char* from, std::size_t n) {
    if (n >= 16) {
        for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(to, from, 2);
        std::memcpy(to + n - 2, from + n - 2, 2);
    } else if (n == 1) {
        to[0] = from[0];
    }
}

// A fixed-capacity character slot: a value is copied in with its explicit length and gets its
// terminating zero, so a slot of Capacity bytes holds at most Capacity - 1 characters.
template <std::size_t Capacity>
class FixedText {
public:
    void assign(std::string_view value) {
        assert(value.size() < Capacity);
        const std::size_t n = value.size() < Capacity ? value.size() : Capacity - 1;
        copyShort(data_, value.data(), n);
        size_ = n;
        data_[size_] = '\0';
    }
    std::string_view view() const { return {data_, size_}; }
    // All Capacity bytes of the slot, for a copy of constant size.
    const char* storage() const { return data_; }
    bool empty() const { return size_ == 0; }

private:
    char data_[Capacity] = {};
    std::size_t size_ = 0;
};

}  // namespace frame
