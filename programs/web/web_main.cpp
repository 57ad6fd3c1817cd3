// The page's entry: one run of sevrak or quorlin, as on the command line, on the files the page has
// laid out in the working folder (the chosen file under its own name, the output a device that
// hands its writes on to the page). The console goes to the page as the program prints it.
#include <emscripten.h>
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "epd_to_pgn/converter.h"
#include "frame/io/byte_stream.h"
#include "frame/run/run_frame.h"
#include "pgn_to_epd/converter.h"
#include "programs/program_texts.h"

// clang-format off
EM_JS(void, handConsoleToPage, (const char* data, std::size_t size), {
    Module.onConsole(HEAPU8.slice(data, data + size));
});
// clang-format on

namespace {

class PageConsole final : public frame::ByteSink {
public:
    bool write(const char* data, std::size_t size) override {
        handConsoleToPage(data, size);
        return true;
    }
};

// Nobody types on the page: a usage screen would end its wait at once.
template <typename C>
int run(const frame::ProgramTexts& texts, int argc, const char* const* argv) {
    const auto converters = std::make_unique<frame::Converters<C>>();
    frame::MemorySource keyboard({});
    PageConsole console;
    return static_cast<int>(frame::runFrame(texts, *converters, argc, argv, {keyboard, console, console}));
}

// Where the records of a run's output begin, found as the output is written (in place, in the
// engine's memory), so that the page can count them and read any of them back without reading the
// whole result: in PGN a record begins with its Site line ("[Si", not SetUp), in EPD every line
// is one. Every `blockRecords`-th beginning is kept.
class RecordIndex {
public:
    RecordIndex(bool pgn, std::size_t blockRecords)
        : mark_(pgn ? std::string_view(kSiteMark, 3) : std::string_view()), blockRecords_(blockRecords) {}

    void scan(const char* data, std::size_t size) {
        std::size_t at = 0;
        while (at < size) {
            if (matched_ < mark_.size()) {
                if (data[at] != mark_[matched_]) {
                    matched_ = kFailed;
                } else if (++matched_ == mark_.size()) {
                    begins(written_ + at + 1 - mark_.size());
                }
                ++at;
                continue;
            }
            if (matched_ == 0) {  // an empty mark: every line is a record
                begins(written_ + at);
                matched_ = kFailed;
            }
            at = mark_.empty() ? scanWide<0>(data, at, size) : scanWide<3>(data, at, size);
            const auto* lf = static_cast<const char*>(std::memchr(data + at, '\n', size - at));
            if (lf == nullptr) break;
            at = static_cast<std::size_t>(lf - data) + 1;
            matched_ = 0;
        }
        written_ += size;
    }
    double records() const { return static_cast<double>(records_); }
    const std::vector<double>& blocks() const { return blocks_; }

private:
    static constexpr std::size_t kFailed = static_cast<std::size_t>(-1);
    static constexpr char kSiteMark[] = "[Si";

    // From `at`, where the search is for a line end, every line end whose mark (`M` bytes of
    // kSiteMark) lies before `size`, 16 bytes a step: each one begins a record. Returns where the
    // byte-at-a-time search goes on, still for a line end. The output's lines are some 30 bytes
    // long: a memchr and a compare for each took 75 ms of the run of 100 MB to PGN, the steps 20-30.
    template <std::size_t M>
    std::size_t scanWide([[maybe_unused]] const char* data, std::size_t at, [[maybe_unused]] std::size_t size) {
#ifdef __wasm_simd128__
        // The bytes after a line end, up to the step's last one, and the next line's first (EPD).
        constexpr std::size_t reach = 16 + (M > 0 ? M : 1);
        const v128_t lf = wasm_i8x16_splat('\n');
        for (; at + reach <= size; at += 16) {
            v128_t hits = wasm_i8x16_eq(wasm_v128_load(data + at), lf);
            for (std::size_t k = 0; k < M; ++k)
                hits = wasm_v128_and(hits,
                                     wasm_i8x16_eq(wasm_v128_load(data + at + 1 + k), wasm_i8x16_splat(kSiteMark[k])));
            for (std::uint32_t bits = wasm_i8x16_bitmask(hits); bits != 0; bits &= bits - 1)
                begins(written_ + at + static_cast<std::size_t>(std::countr_zero(bits)) + 1);
        }
#endif
        return at;
    }

    void begins(std::size_t at) {
        if (untilBlock_ == 0) {
            blocks_.push_back(static_cast<double>(at));
            untilBlock_ = blockRecords_;
        }
        --untilBlock_;
        ++records_;
    }

    std::string_view mark_;
    std::size_t blockRecords_;
    std::size_t untilBlock_ = 0;  // records before the next kept beginning
    std::size_t matched_ = 0;     // bytes of the mark met at the start of the current line
    std::size_t written_ = 0;
    std::size_t records_ = 0;
    std::vector<double> blocks_;
};

}  // namespace

#ifdef __wasm_simd128__
// The C library's memchr, 16 bytes a step, four steps a turn: the line reader looks for a zero byte
// and a Ctrl-Z in every block it reads, where the library's own goes a 4-byte word at a time.
// Defined here, it is the one the whole engine links. On 100 MB the WebAssembly took 0.072-0.074 s
// to PGN against 0.095-0.10 with the library's, 0.127-0.141 back to EPD against 0.155-0.165.
extern "C" void* memchr(const void* source, int c, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(source);
    const v128_t wanted = wasm_i8x16_splat(static_cast<char>(c));
    const auto at = [&](std::size_t from) { return wasm_i8x16_eq(wasm_v128_load(bytes + from), wanted); };
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64)
        if (wasm_v128_any_true(wasm_v128_or(wasm_v128_or(at(i), at(i + 16)), wasm_v128_or(at(i + 32), at(i + 48)))))
            break;
    for (; i + 16 <= size; i += 16)
        if (const std::uint32_t bits = wasm_i8x16_bitmask(at(i)); bits != 0)
            return const_cast<unsigned char*>(bytes + i + static_cast<std::size_t>(std::countr_zero(bits)));
    for (; i < size; ++i)
        if (bytes[i] == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(bytes + i);
    return nullptr;
}
#endif

// The record index of one run's output (`program` 0 sevrak, whose output is PGN, 1 quorlin).
extern "C" EMSCRIPTEN_KEEPALIVE RecordIndex* sevrakQuorlinIndexNew(int program, int blockRecords) {
    try {
        return new RecordIndex(program == 0, static_cast<std::size_t>(blockRecords));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
extern "C" EMSCRIPTEN_KEEPALIVE int sevrakQuorlinIndexScan(RecordIndex* index, const char* data, std::size_t size) {
    try {
        index->scan(data, size);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
extern "C" EMSCRIPTEN_KEEPALIVE double sevrakQuorlinIndexRecords(const RecordIndex* index) { return index->records(); }
extern "C" EMSCRIPTEN_KEEPALIVE std::size_t sevrakQuorlinIndexBlockCount(const RecordIndex* index) {
    return index->blocks().size();
}
extern "C" EMSCRIPTEN_KEEPALIVE const double* sevrakQuorlinIndexBlocks(const RecordIndex* index) {
    return index->blocks().data();
}
extern "C" EMSCRIPTEN_KEEPALIVE void sevrakQuorlinIndexDelete(RecordIndex* index) { delete index; }

// `program` 0 is sevrak, 1 quorlin; `argv` the command line, the program's name first. Returns the
// exit status the command-line program gives.
extern "C" EMSCRIPTEN_KEEPALIVE int sevrakQuorlinRun(int program, int argc, const char* const* argv) {
    try {
        return program == 0 ? run<epd_to_pgn::EpdToPgnConverter>(programs::kSevrakTexts, argc, argv)
                            : run<pgn_to_epd::PgnToEpdConverter>(programs::kQuorlinTexts, argc, argv);
    } catch (const std::bad_alloc&) {
        return static_cast<int>(frame::ExitStatus::noMemory);
    }
}
