#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace frame {

// A fixed-capacity character slot: a value is copied in with its explicit length and gets its
// terminating zero, so a slot of Capacity bytes holds at most Capacity - 1 characters.
template <std::size_t Capacity>
class FixedText {
public:
    void assign(std::string_view value) {
        assert(value.size() < Capacity);
        // Values are short: copied a word at a time rather than through a string move, whose
        // start-up costs more than such a copy.
        const std::size_t n = value.size() < Capacity ? value.size() : Capacity - 1;
        const char* from = value.data();
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) std::memcpy(data_ + i, from + i, 8);
        for (; i < n; ++i) data_[i] = from[i];
        size_ = n;
        data_[size_] = '\0';
    }
    void clear() { assign({}); }
    std::string_view view() const { return {data_, size_}; }
    // All Capacity bytes of the slot, for a copy of constant size.
    const char* storage() const { return data_; }
    bool empty() const { return size_ == 0; }

private:
    char data_[Capacity] = {};
    std::size_t size_ = 0;
};

}  // namespace frame
