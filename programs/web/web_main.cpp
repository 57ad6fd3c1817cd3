// The page's entry: one run of sevrak or quorlin, as on the command line, on the files the page has
// laid out in the working folder (the chosen file under its own name, the output a device that
// hands its writes on to the page). The console goes to the page as the program prints it.
#include <emscripten.h>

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
    RecordIndex(bool pgn, std::size_t blockRecords) : mark_(pgn ? "[Si" : ""), blockRecords_(blockRecords) {}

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

    void begins(std::size_t at) {
        if (records_ % blockRecords_ == 0) blocks_.push_back(static_cast<double>(at));
        ++records_;
    }

    std::string_view mark_;
    std::size_t blockRecords_;
    std::size_t matched_ = 0;  // bytes of the mark met at the start of the current line
    std::size_t written_ = 0;
    std::size_t records_ = 0;
    std::vector<double> blocks_;
};

}  // namespace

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
