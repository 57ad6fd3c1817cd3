#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "frame/io/text_writer.h"
#include "frame/text/decimal.h"
#include "frame/text/fixed_text.h"

namespace frame {

// One output record assembled straight in the writer's buffer: room for the longest record is
// made once, then each of its many short pieces costs a copy of known size and no check. The
// pieces are appended through a plain pointer that the append functions take and return, so that
// it stays in a register rather than being reloaded after every byte stored.
//
// Only text without a line end goes in (values are cut in front of their terminators, tags are
// written without "\n"); the line ends go in as CR LF through endLine().
class RecordBuilder {
public:
    // Room for the longest record of either program, whole-slot copies of append(FixedText)
    // included, rounded up to a power of two. quorlin's EPD line is the longer by far: it holds a
    // position part cut from a whole line of the 1999-character cut. Each writer checks its
    // longest record against this (kLongestPgnRecord in epd_to_pgn/pgn_writer.cpp,
    // kLongestEpdRecord in pgn_to_epd/fen_search.cpp).
    static constexpr std::size_t kCapacity = 4096;

    explicit RecordBuilder(TextWriter& output) : output_(output), begin_(output.reserve(kCapacity)) {
        if (!begin_) begin_ = scratch_;  // a writer with a smaller buffer gets the record in one piece
    }
    RecordBuilder(const RecordBuilder&) = delete;
    RecordBuilder& operator=(const RecordBuilder&) = delete;

    char* begin() { return begin_; }

    // Hands the record that ends at `end` to the writer.
    void finish(const char* end) {
        assert(end >= begin_ && end <= begin_ + kCapacity);
        if (begin_ == scratch_)
            output_.putBytes({scratch_, static_cast<std::size_t>(end - scratch_)});
        else
            output_.commit(end);
    }

private:
    TextWriter& output_;
    char* begin_;
    char scratch_[kCapacity];
};

// The characters of a literal, its terminating zero not counted: for the records' longest sizes.
template <std::size_t N>
constexpr std::size_t literalLength(const char (&)[N]) {
    return N - 1;
}

template <std::size_t N>
inline char* append(char* out, const char (&literal)[N]) {
    std::memcpy(out, literal, N - 1);
    return out + N - 1;
}

inline char* append(char* out, std::string_view text) {
    copyShort(out, text.data(), text.size());
    return out + text.size();
}

// A small slot is copied whole, a copy of constant size; the end moves by its text only.
// 1.4-1.5 ns an append against 2.8-3.0 as a text and 4.6-5.6 with memcpy (micro_bench
// BM_AppendSlot*, best of 20 runs, with 10-byte slots; 1.2-1.3 against 2.9 with today's 8-byte
// ones); quorlin's converter on records 1.1-1.2 times as long without.
template <std::size_t C>
inline char* append(char* out, const FixedText<C>& text) {
    if constexpr (C <= 32)
        std::memcpy(out, text.storage(), C);
    else
        copyShort(out, text.storage(), text.view().size());
    return out + text.view().size();
}

// One of two texts of the same length, chosen without a branch.
template <std::size_t N>
inline char* appendEither(char* out, bool first, const char (&a)[N], const char (&b)[N]) {
    std::memcpy(out, first ? a : b, N - 1);
    return out + N - 1;
}

// The line end of text mode on output, CR LF, as one copy of its two bytes.
inline char* endLine(char* out) { return append(out, "\r\n"); }

}  // namespace frame
