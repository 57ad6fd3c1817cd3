// Microbenchmarks of the per-line pieces: reading a line, scanning an EPD line, decoding a Site
// line, and writing each kind of record.
#include <benchmark/benchmark.h>

#include <string>

#include "epd_to_pgn/converter.h"
#include "epd_to_pgn/epd_scanner.h"
#include "epd_to_pgn/pgn_writer.h"
#include "frame/byte_stream.h"
#include "frame/console.h"
#include "frame/line_reader.h"
#include "frame/run_frame.h"
#include "pgn_to_epd/converter.h"
#include "pgn_to_epd/fen_search.h"
#include "pgn_to_epd/site_decoder.h"

namespace {

const std::string kEpdLine =
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - bm Ng5; id \"BENCH.123456\"; ce 35; "
    "pv Ng5 d5 exd5; c0 \"comment\";\n";
const std::string kSiteLine = "[Site \"cE 35 pV Ng5 bM Ng5 BENCH.123456\"]\n";

class NullSink final : public frame::ByteSink {
public:
    bool write(const char*, std::size_t size) override {
        benchmark::DoNotOptimize(size);
        return true;
    }
};

void BM_ReadLine(benchmark::State& state) {
    std::string input;
    while (input.size() < (8u << 20)) input += kEpdLine;
    for (auto _ : state) {
        frame::MemorySource source(input);
        frame::LineReader reader(source);
        std::size_t lines = 0;
        while (reader.readLine()) ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ReadLine)->Unit(benchmark::kMillisecond);

void BM_ScanEpdLine(benchmark::State& state) {
    NullSink sink;
    frame::Console console(sink);
    const frame::Options options;
    epd_to_pgn::EpdEntry entry;
    for (auto _ : state) benchmark::DoNotOptimize(epd_to_pgn::scanEpdLine(kEpdLine, 1, options, console, entry));
}
BENCHMARK(BM_ScanEpdLine);

void BM_WritePgnRecord(benchmark::State& state) {
    NullSink sink, quiet;
    frame::Console console(quiet);
    frame::TextWriter output(sink, 1u << 19);
    const frame::Options options;
    epd_to_pgn::EpdEntry entry;
    epd_to_pgn::scanEpdLine(kEpdLine, 1, options, console, entry);
    for (auto _ : state) epd_to_pgn::writePgnRecord(entry, 1, kEpdLine, options, output, console);
}
BENCHMARK(BM_WritePgnRecord);

void BM_DecodeSiteLine(benchmark::State& state) {
    NullSink sink;
    frame::Console console(sink);
    const frame::Options options;
    pgn_to_epd::EntryFields fields;
    std::int64_t entryNumber = 0;
    for (auto _ : state) {
        pgn_to_epd::beginEntry(entryNumber, fields);
        benchmark::DoNotOptimize(pgn_to_epd::decodeSiteLine(kSiteLine, entryNumber, options, console, fields));
    }
}
BENCHMARK(BM_DecodeSiteLine);

void BM_WriteEpdRecord(benchmark::State& state) {
    NullSink sink, quiet;
    frame::Console console(quiet);
    frame::TextWriter output(sink, 1u << 19);
    const frame::Options options;
    pgn_to_epd::EntryFields fields;
    std::int64_t entryNumber = 0;
    pgn_to_epd::beginEntry(entryNumber, fields);
    pgn_to_epd::decodeSiteLine(kSiteLine, entryNumber, options, console, fields);
    const std::string_view position = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";
    for (auto _ : state) pgn_to_epd::writeEpdRecord(output, position, fields, entryNumber, options);
}
BENCHMARK(BM_WriteEpdRecord);

// Whole converters over records held in memory: the work of the converting thread alone, every
// line read, looked at and written, without the system's reads and writes.
template <typename Converter>
void convertRecords(benchmark::State& state, frame::EntryCounting counting, const std::string& record) {
    std::string input;
    while (input.size() < (8u << 20)) input += record;
    const frame::Options options;
    NullSink output, console;
    for (auto _ : state) {
        Converter converter;
        frame::convertBytes(converter, counting, input, options, output, console);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_SevrakConverter(benchmark::State& state) {
    convertRecords<epd_to_pgn::EpdToPgnConverter>(state, frame::EntryCounting::perLine, kEpdLine);
}
BENCHMARK(BM_SevrakConverter)->Unit(benchmark::kMillisecond);

void BM_QuorlinConverter(benchmark::State& state) {
    const std::string record = kSiteLine + "[Date \"1995.??.??\"]\n[Result \"1-0\"]\n[SetUp \"1\"]\n"
                               "[FEN \"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 0 31\"]\n1-0\n";
    convertRecords<pgn_to_epd::PgnToEpdConverter>(state, frame::EntryCounting::byConverter, record);
}
BENCHMARK(BM_QuorlinConverter)->Unit(benchmark::kMillisecond);

}  // namespace
