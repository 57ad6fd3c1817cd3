// Microbenchmarks of the per-line pieces: reading a line, scanning an EPD line, decoding a Site
// line, and writing each kind of record; both whole converters in memory; the batches' byte
// scans; and each hand-tuned piece of frame/ against its plain version, on the calls the
// converters make, the record of the figures in its comment.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "epd_to_pgn/converter.h"
#include "epd_to_pgn/epd_scanner.h"
#include "epd_to_pgn/pgn_writer.h"
#include "frame/batches/batch_scan.h"
#include "frame/console/console.h"
#include "frame/convert/site_carrier.h"
#include "frame/io/byte_stream.h"
#include "frame/io/line_reader.h"
#include "frame/io/record_builder.h"
#include "frame/run/in_memory.h"
#include "frame/text/fixed_text.h"
#include "frame/text/search.h"
#include "frame/text/text_mode.h"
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
void convertRecords(benchmark::State& state, const std::string& record) {
    std::string input;
    while (input.size() < (8u << 20)) input += record;
    const frame::Options options;
    NullSink output, console;
    for (auto _ : state) {
        Converter converter;
        frame::convertBytes(converter, input, options, output, console);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_SevrakConverter(benchmark::State& state) { convertRecords<epd_to_pgn::EpdToPgnConverter>(state, kEpdLine); }
BENCHMARK(BM_SevrakConverter)->Unit(benchmark::kMillisecond);

void BM_QuorlinConverter(benchmark::State& state) {
    const std::string record = kSiteLine +
                               "[Date \"1995.??.??\"]\n[Result \"1-0\"]\n[SetUp \"1\"]\n"
                               "[FEN \"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 0 31\"]\n1-0\n";
    convertRecords<pgn_to_epd::PgnToEpdConverter>(state, record);
}
BENCHMARK(BM_QuorlinConverter)->Unit(benchmark::kMillisecond);

// ---- Inputs shaped like bench/datagen's ----------------------------------------------------
// The same generator as datagen's, for benchmarks that need many different lines in memory:
// the lengths of fields and lines vary as in the benchmark's files, so branches on them are
// taken as often as there.
namespace shaped {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint32_t below(std::uint32_t n) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33) % n;
    }

private:
    std::uint64_t state_;
};

const char* const kMoves[] = {"e4",  "d4", "Nf3", "c4",  "Nc6",  "Be7", "O-O",  "Qxd5", "Rfe1", "exd5",  "Nxe5+",
                              "Bb5", "a6", "h3",  "Kg2", "Rxa7", "f5",  "gxf6", "Qh5+", "Nd7",  "e8=Q+", "Bxf7+"};

std::string move(Random& random) { return kMoves[random.below(sizeof kMoves / sizeof kMoves[0])]; }

std::string position(Random& random) {
    static const char pieces[] = "pppppppPPPPPPPnbrqNBRQ";
    std::string out;
    for (int rank = 0; rank < 8; ++rank) {
        if (rank) out += '/';
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            if (random.below(3) == 0) {
                if (empty) out += static_cast<char>('0' + empty), empty = 0;
                out += pieces[random.below(sizeof pieces - 1)];
            } else {
                ++empty;
            }
        }
        if (empty) out += static_cast<char>('0' + empty);
    }
    static const char* const castling[] = {"-", "KQkq", "KQ", "kq", "K"};
    out += random.below(2) ? " w " : " b ";
    out += castling[random.below(5)];
    out += random.below(6) ? " -" : " e3";
    return out;
}

std::string epdText(std::size_t lines) {
    Random random(1);
    std::string out;
    for (std::size_t n = 1; n <= lines; ++n) {
        out += position(random) + " bm " + move(random);
        if (random.below(8) == 0) out += " " + move(random);
        out += "; id \"S." + std::to_string(n) + "\"; ce " + std::to_string(static_cast<int>(random.below(800)) - 400) +
               "; pv ";
        for (std::uint32_t i = 0, plies = 1 + random.below(3); i < plies; ++i) {
            if (i) out += ' ';
            out += move(random);
        }
        out += ";";
        if (random.below(8) == 0) out += " c0 \"note\";";
        out += random.below(2) ? "\n" : "\r\n";
    }
    return out;
}

std::string gameText(std::size_t games) {
    static const char* const results[] = {"1-0", "0-1", "1/2-1/2"};
    Random random(2);
    std::string out;
    for (std::size_t n = 1; n <= games; ++n) {
        const std::string result = results[random.below(3)];
        out += "[Event \"Bench Open\"]\n[Site \"Town " + std::to_string(random.below(500)) + "\"]\n";
        out += "[Date \"2020.01.01\"]\n[Round \"" + std::to_string(n % 9 + 1) + "\"]\n";
        out += "[White \"Player " + std::to_string(random.below(1000)) + "\"]\n[Black \"Player " +
               std::to_string(random.below(1000)) + "\"]\n";
        out += "[Result \"" + result + "\"]\n[FEN \"" + position(random) + " 0 1\"]\n[SetUp \"1\"]\n\n";
        std::size_t lineStart = out.size();
        for (int ply = 0, plies = 80 + static_cast<int>(random.below(81)); ply < plies; ++ply) {
            const std::string token =
                (ply % 2 == 0 ? std::to_string(ply / 2 + 1) + ". " : std::string()) + move(random);
            if (out.size() - lineStart + token.size() + 1 > 79) {
                out += '\n';
                lineStart = out.size();
            } else if (out.size() != lineStart) {
                out += ' ';
            }
            out += token;
        }
        out += " " + result + "\n\n";
    }
    return out;
}

// sevrak's output for an EPD text.
std::string recordText(const std::string& epd) {
    const frame::Options options;
    frame::StringSink output, console;
    epd_to_pgn::EpdToPgnConverter converter;
    frame::convertBytes(converter, epd, options, output, console);
    return output.bytes;
}

// The lines of a text as the line reader hands them over: CR LF read as "\n".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        if (line.size() >= 2 && line[line.size() - 2] == '\r') line.erase(line.size() - 2, 1);
        lines.push_back(std::move(line));
        at = end;
    }
    return lines;
}

// A thousand EPD lines, sevrak's records of them and a hundred games: small enough to stay in
// the caches, as the line being converted does.
struct Inputs {
    std::string epd = epdText(1000);
    std::string records = recordText(epd);
    std::string games = gameText(100);
    std::vector<std::string> epdLines = linesOf(epd);
    std::vector<std::string> recordLines = linesOf(records);
    std::vector<std::string> gameLines = linesOf(games);
};

const Inputs& inputs() {
    static const Inputs kInputs;
    return kInputs;
}

// A text of about 8 MiB made of `text` over and over, for the whole converters.
std::string repeated(const std::string& text) {
    std::string out;
    while (out.size() < (8u << 20)) out += text;
    return out;
}

}  // namespace shaped

// Time per item in the output (the benchmark's time divided by the `items` handled an
// iteration), and the items an iteration.
void perItem(benchmark::State& state, std::size_t items, const char* name) {
    state.counters[name] = benchmark::Counter(
        static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["items"] = static_cast<double>(items);
}

// ---- Whole converters over shaped input --------------------------------------------------------

template <typename Converter>
void convertShaped(benchmark::State& state, const std::string& text) {
    const std::string input = shaped::repeated(text);
    const frame::Options options;
    NullSink output, console;
    for (auto _ : state) {
        Converter converter;
        frame::convertBytes(converter, input, options, output, console);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_SevrakConverterShaped(benchmark::State& state) {
    convertShaped<epd_to_pgn::EpdToPgnConverter>(state, shaped::inputs().epd);
}
BENCHMARK(BM_SevrakConverterShaped)->Unit(benchmark::kMillisecond);

void BM_QuorlinConverterShapedRecords(benchmark::State& state) {
    convertShaped<pgn_to_epd::PgnToEpdConverter>(state, shaped::inputs().records);
}
BENCHMARK(BM_QuorlinConverterShapedRecords)->Unit(benchmark::kMillisecond);

void BM_QuorlinConverterShapedGames(benchmark::State& state) {
    convertShaped<pgn_to_epd::PgnToEpdConverter>(state, shaped::inputs().games);
}
BENCHMARK(BM_QuorlinConverterShapedGames)->Unit(benchmark::kMillisecond);

// Reading the lines of shaped input, nothing done with them: the line reader's own share.
void readShaped(benchmark::State& state, const std::string& text) {
    const std::string input = shaped::repeated(text);
    std::size_t lines = 0;
    for (auto _ : state) {
        frame::MemorySource source(input);
        frame::LineReader reader(source);
        lines = 0;
        while (reader.readLine()) ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    perItem(state, lines, "per_line");
}
void BM_ReadLineShapedEpd(benchmark::State& state) { readShaped(state, shaped::inputs().epd); }
BENCHMARK(BM_ReadLineShapedEpd)->Unit(benchmark::kMillisecond);
void BM_ReadLineShapedRecords(benchmark::State& state) { readShaped(state, shaped::inputs().records); }
BENCHMARK(BM_ReadLineShapedRecords)->Unit(benchmark::kMillisecond);
void BM_ReadLineShapedGames(benchmark::State& state) { readShaped(state, shaped::inputs().games); }
BENCHMARK(BM_ReadLineShapedGames)->Unit(benchmark::kMillisecond);

// ---- The batches' byte scans ------------------------------------------------------------------
// What a run on the converting threads adds to the converting itself, on shaped input cut into
// batches of the stage's size: the count of each batch's entries, which its converter makes
// before converting it, and the main thread's search for the last place to cut it. Their
// per-byte rates set against BM_QuorlinConverterShaped*'s tell their share: on 8 MiB the count
// took 1.07 ms of records against 6.1 for converting them and 0.36 of games against 2.0, the
// last-cut search 2-10 us (best of 20 runs). A search for the first and third bytes of the Site
// mark together, or the count's line ends found inline instead of with memchr, took as long.

constexpr std::size_t kBatchBytes = std::size_t{1} << 18;  // BatchShape::batchBytes
constexpr std::size_t kLongLine = frame::text_mode::longestPiece(frame::LineReader::kLineCapacity);

template <typename Scan>
void scanBatches(benchmark::State& state, const std::string& text, Scan scan) {
    const std::string input = shaped::repeated(text);
    const pgn_to_epd::PgnToEpdConverter converter;
    for (auto _ : state) {
        for (std::size_t at = 0; at < input.size(); at += kBatchBytes) {
            const std::string_view batch = std::string_view(input).substr(at, kBatchBytes);
            benchmark::DoNotOptimize(scan(batch, converter));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

const auto kCountEntries = [](std::string_view batch, const frame::LineConverter& converter) {
    return frame::countEntries(batch, converter, kLongLine).entries;
};
const auto kFindLastCut = [](std::string_view batch, const frame::LineConverter& converter) {
    return frame::findLastCut(batch, batch.size() / 2, converter, kLongLine);
};

void BM_CountEntriesShapedRecords(benchmark::State& state) {
    scanBatches(state, shaped::inputs().records, kCountEntries);
}
BENCHMARK(BM_CountEntriesShapedRecords)->Unit(benchmark::kMillisecond);
void BM_CountEntriesShapedGames(benchmark::State& state) { scanBatches(state, shaped::inputs().games, kCountEntries); }
BENCHMARK(BM_CountEntriesShapedGames)->Unit(benchmark::kMillisecond);
void BM_FindLastCutShapedRecords(benchmark::State& state) {
    scanBatches(state, shaped::inputs().records, kFindLastCut);
}
BENCHMARK(BM_FindLastCutShapedRecords)->Unit(benchmark::kMicrosecond);
void BM_FindLastCutShapedGames(benchmark::State& state) { scanBatches(state, shaped::inputs().games, kFindLastCut); }
BENCHMARK(BM_FindLastCutShapedGames)->Unit(benchmark::kMicrosecond);

// ---- The searches of frame/search.h ----------------------------------------------------------
// Each search is timed on the calls the converters make on the shaped lines, in their order:
// the same lines, characters and starting places. The calls are worked out below with the
// string_view searches, following the scanner, the Site decoder and the FEN search.

struct CharCall {
    std::string_view line;
    char c;
    std::size_t from;
};
struct EitherCall {
    std::string_view line;
    char a, b;
    std::size_t from;
};
struct TextCall {
    std::string_view line;
    std::string_view text;
    std::size_t from;
};
struct SearchCalls {
    std::vector<CharCall> chars;
    std::vector<EitherCall> eithers, places;  // places: four of them, as both callers take
    std::vector<TextCall> texts;
};

constexpr std::size_t kNpos = std::string_view::npos;

// scanEpdLine's searches.
void addEpdCalls(std::string_view line, SearchCalls& calls) {
    calls.places.push_back({line, ' ', '\n', 2});
    std::size_t ends[4], at = 2, n = 0;
    for (; n < 4 && (at = line.find_first_of(" \n", at)) != kNpos; ++n) ends[n] = at++;
    if (n < 4) return;
    const std::size_t lineStart = ends[0] - 2;
    std::size_t resume = ends[3];
    const auto opcode = [&](std::string_view key, bool fromStart, auto addEnd) {
        const std::size_t from = fromStart ? lineStart : resume;
        calls.texts.push_back({line, key, from});
        const std::size_t k = line.find(key, from);
        if (k == kNpos) return true;
        const std::size_t end = addEnd(k + 4);
        if (end == kNpos) return false;
        resume = end;
        return true;
    };
    const auto semicolon = [&](std::size_t from) {
        calls.chars.push_back({line, ';', from});
        return line.find(';', from);
    };
    const auto quoteSemicolon = [&](std::size_t from) {
        calls.texts.push_back({line, "\";", from});
        return line.find("\";", from);
    };
    const auto blankSemicolon = [&](std::size_t from) {
        calls.eithers.push_back({line, ' ', ';', from});
        return line.find_first_of(" ;", from);
    };
    opcode("bm ", true, semicolon) && opcode("id ", true, quoteSemicolon) && opcode("ce ", false, semicolon) &&
        opcode("pv ", false, blankSemicolon);
}

// quorlin's searches over PGN lines: the Site test of every line outside an entry, the Site
// decoding, and the tag search of the lines behind a Site line up to the FEN line.
void addPgnCalls(const std::vector<std::string>& lines, SearchCalls& calls) {
    constexpr std::string_view site = frame::carrier::kOpening, fen = "[FEN \"";
    bool inEntry = false;
    for (const std::string& text : lines) {
        const std::string_view line = text;
        if (inEntry) {
            std::size_t i = 0;
            if (line.empty() || line[0] != '[') {
                calls.chars.push_back({line, '[', 0});
                i = line.find('[');
            }
            for (; i != kNpos; i = line.find('[', i + 1)) {
                if (line.substr(i).starts_with(fen)) {
                    calls.places.push_back({line, ' ', ' ', i + fen.size() + 1});
                    inEntry = false;
                    break;
                }
                calls.chars.push_back({line, '[', i + 1});
            }
            continue;
        }
        if (!line.starts_with(site)) {
            calls.texts.push_back({line, site, 0});
            if (line.find(site) == kNpos) continue;
        }
        std::size_t endMark = site.size() - 1;
        for (const std::string_view key : {frame::carrier::kCeKey, frame::carrier::kPvKey, frame::carrier::kBmKey}) {
            calls.texts.push_back({line, key, 0});
            const std::size_t k = line.find(key);
            if (k == kNpos) continue;
            calls.eithers.push_back({line, '"', ' ', k + 4});
            endMark = line.find_first_of("\" ", k + 4);
        }
        calls.chars.push_back({line, ']', endMark + 1});
        inEntry = true;
    }
}

const SearchCalls& epdCalls() {
    static const SearchCalls calls = [] {
        SearchCalls c;
        for (const std::string& line : shaped::inputs().epdLines) addEpdCalls(line, c);
        return c;
    }();
    return calls;
}
const SearchCalls& recordCalls() {
    static const SearchCalls calls = [] {
        SearchCalls c;
        addPgnCalls(shaped::inputs().recordLines, c);
        return c;
    }();
    return calls;
}
const SearchCalls& gameCalls() {
    static const SearchCalls calls = [] {
        SearchCalls c;
        addPgnCalls(shaped::inputs().gameLines, c);
        return c;
    }();
    return calls;
}

// The searches of frame/search.h as built (16-byte compares where the processor has them).
struct FrameSearch {
    static std::size_t findChar(std::string_view l, char c, std::size_t from) { return frame::findChar(l, c, from); }
    static std::size_t findFirstOf(std::string_view l, char a, char b, std::size_t from) {
        return frame::findFirstOf(l, a, b, from);
    }
    static std::size_t findPlaces(std::string_view l, char a, char b, std::size_t from, std::size_t* at) {
        return frame::findPlaces(l, a, b, from, at, 4);
    }
    static std::size_t findText(std::string_view l, std::string_view t, std::size_t from) {
        return frame::findText(l, t, from);
    }
};

// The plain versions: the string_view searches (memchr for a character), one search a place.
struct StringViewSearch {
    static std::size_t findChar(std::string_view l, char c, std::size_t from) { return l.find(c, from); }
    static std::size_t findFirstOf(std::string_view l, char a, char b, std::size_t from) {
        const char set[] = {a, b};
        return l.find_first_of(std::string_view(set, 2), from);
    }
    static std::size_t findPlaces(std::string_view l, char a, char b, std::size_t from, std::size_t* at) {
        std::size_t found = 0;
        for (std::size_t i = from; found < 4 && (i = findFirstOf(l, a, b, i)) != kNpos; ++i) at[found++] = i;
        return found;
    }
    static std::size_t findText(std::string_view l, std::string_view t, std::size_t from) { return l.find(t, from); }
};

// The other plain versions: a loop over the bytes for either of two characters and the places,
// the text searched on its second character with memchr.
struct ByteLoopSearch {
    static std::size_t findChar(std::string_view l, char c, std::size_t from) { return l.find(c, from); }
    static std::size_t findFirstOf(std::string_view l, char a, char b, std::size_t from) {
        for (std::size_t i = from; i < l.size(); ++i)
            if (l[i] == a || l[i] == b) return i;
        return kNpos;
    }
    static std::size_t findPlaces(std::string_view l, char a, char b, std::size_t from, std::size_t* at) {
        std::size_t found = 0;
        for (std::size_t i = from; i < l.size() && found < 4; ++i)
            if (l[i] == a || l[i] == b) at[found++] = i;
        return found;
    }
    static std::size_t findText(std::string_view l, std::string_view t, std::size_t from) {
        for (std::size_t i = from + 1; (i = findChar(l, t[1], i)) != kNpos; ++i) {
            const std::size_t start = i - 1;
            if (start + t.size() > l.size()) return kNpos;
            if (l.compare(start, t.size(), t) == 0) return start;
        }
        return kNpos;
    }
};

enum class Lines { epd, records, games };

const SearchCalls& callsFor(Lines lines) {
    return lines == Lines::epd ? epdCalls() : lines == Lines::records ? recordCalls() : gameCalls();
}

// One pass over the calls of a search. Passes stay out of line, so that callgrind counts the
// instructions of one (valgrind --tool=callgrind micro_bench --benchmark_min_time=0 runs one pass
// of each benchmark: the inclusive count of its pass function, over the calls).
template <typename Search>
[[gnu::noinline]] std::size_t findCharPass(const std::vector<CharCall>& calls) {
    std::size_t sum = 0;
    for (const CharCall& c : calls) sum += Search::findChar(c.line, c.c, c.from);
    return sum;
}
template <typename Search>
[[gnu::noinline]] std::size_t findFirstOfPass(const std::vector<EitherCall>& calls) {
    std::size_t sum = 0;
    for (const EitherCall& c : calls) sum += Search::findFirstOf(c.line, c.a, c.b, c.from);
    return sum;
}
template <typename Search>
[[gnu::noinline]] std::size_t findPlacesPass(const std::vector<EitherCall>& calls) {
    std::size_t sum = 0, at[4] = {};
    for (const EitherCall& c : calls) sum += Search::findPlaces(c.line, c.a, c.b, c.from, at) + at[3];
    return sum;
}
template <typename Search>
[[gnu::noinline]] std::size_t findTextPass(const std::vector<TextCall>& calls) {
    std::size_t sum = 0;
    for (const TextCall& c : calls) sum += Search::findText(c.line, c.text, c.from);
    return sum;
}

template <typename Call>
void searchPasses(benchmark::State& state, const std::vector<Call>& calls,
                  std::size_t (*pass)(const std::vector<Call>&)) {
    for (auto _ : state) benchmark::DoNotOptimize(pass(calls));
    perItem(state, calls.size(), "per_call");
}

template <typename Search>
void BM_FindChar(benchmark::State& state, Lines lines) {
    searchPasses(state, callsFor(lines).chars, findCharPass<Search>);
}
template <typename Search>
void BM_FindFirstOf(benchmark::State& state, Lines lines) {
    searchPasses(state, callsFor(lines).eithers, findFirstOfPass<Search>);
}
template <typename Search>
void BM_FindPlaces(benchmark::State& state, Lines lines) {
    searchPasses(state, callsFor(lines).places, findPlacesPass<Search>);
}
template <typename Search>
void BM_FindText(benchmark::State& state, Lines lines) {
    searchPasses(state, callsFor(lines).texts, findTextPass<Search>);
}

// Named <search>/<lines>/<version>, each version beside the others.
template <typename Search>
void registerSearches(const std::string& version) {
    const std::pair<Lines, std::string> kinds[] = {
        {Lines::epd, "epd"}, {Lines::records, "records"}, {Lines::games, "games"}};
    for (const auto& [lines, kind] : kinds) {
        const std::string tail = "/" + kind + "/" + version;
        benchmark::RegisterBenchmark(("BM_FindChar" + tail).c_str(), BM_FindChar<Search>, lines);
        // The Site lines of games carry no values to cut.
        if (lines != Lines::games)
            benchmark::RegisterBenchmark(("BM_FindFirstOf" + tail).c_str(), BM_FindFirstOf<Search>, lines);
        benchmark::RegisterBenchmark(("BM_FindPlaces" + tail).c_str(), BM_FindPlaces<Search>, lines);
        benchmark::RegisterBenchmark(("BM_FindText" + tail).c_str(), BM_FindText<Search>, lines);
    }
}

const bool kSearchesRegistered = [] {
    registerSearches<FrameSearch>("frame");
    registerSearches<StringViewSearch>("string_view");
    registerSearches<ByteLoopSearch>("byte_loop");
    return true;
}();

// ---- Short copies and slot appends -----------------------------------------------------------
// The copies of variable length the converters make for a record, each to the place where it
// lands: sevrak's values and position part; quorlin's values into their slots, then its position
// part and id into the record. The records follow one another through an output buffer of the
// size the programs write with, as in the writer's buffer, so that the stores meet every
// alignment and distance to the bytes copied, as there.

constexpr std::size_t kOutputSize = std::size_t{1} << 17;
constexpr std::size_t kSlotsAt = kOutputSize + 4096;  // quorlin's slots, behind the output

struct Copy {
    const char* from;
    std::size_t size;
    std::size_t to;  // offset in the buffer
};

// The start of the next record of `size` bytes in the output buffer.
std::size_t nextRecord(std::size_t& at, std::size_t size) {
    if (at + size > kOutputSize) at = 0;
    const std::size_t start = at;
    at += size;
    return start;
}

std::vector<Copy> sevrakCopies() {
    std::vector<Copy> copies;
    NullSink quiet;
    frame::Console console(quiet);
    const frame::Options options;
    std::int64_t n = 0;
    std::size_t output = 0;
    for (const std::string& line : shaped::inputs().epdLines) {
        epd_to_pgn::EpdEntry e;
        if (!epd_to_pgn::scanEpdLine(line, ++n, options, console, e)) continue;
        std::vector<Copy> record;
        std::size_t at = frame::carrier::kOpening.size();
        const auto add = [&](std::string_view text, std::size_t before, std::size_t after) {
            at += before;
            record.push_back({text.data(), text.size(), at});
            at += text.size() + after;
        };
        if (e.ceFound) add(e.ceText, 3, 1);
        if (e.pvFound) add(e.pvText, 3, 1);
        if (e.bmFound) add(e.bmText, 3, 1);
        if (e.idFound) add(e.idText, 0, 0);
        add(e.positionPart, 2 + 2 + 63, 15);  // "\"]", the line end, the tags around the FEN value
        const std::size_t start = nextRecord(output, at);
        for (Copy& c : record) c.to += start, copies.push_back(c);
    }
    return copies;
}

// quorlin's entries of the shaped records: the Site line, its decoded fields, the position part.
struct QuorlinEntry {
    std::string_view site;
    pgn_to_epd::EntryFields fields;
    std::string_view position;
};

const std::vector<QuorlinEntry>& quorlinEntries() {
    static const std::vector<QuorlinEntry> entries = [] {
        std::vector<QuorlinEntry> list;
        const auto& lines = shaped::inputs().recordLines;
        NullSink quiet;
        frame::Console console(quiet);
        const frame::Options options;
        std::int64_t n = 0;
        for (std::size_t i = 0; i + 4 < lines.size(); ++i) {
            if (!lines[i].starts_with(frame::carrier::kOpening)) continue;
            QuorlinEntry entry;
            entry.site = lines[i];
            pgn_to_epd::beginEntry(n, entry.fields);
            const auto position = pgn_to_epd::cutPositionPart(lines[i + 4], 0);
            if (pgn_to_epd::decodeSiteLine(entry.site, n, options, console, entry.fields) ==
                    pgn_to_epd::SiteDecoding::decoded &&
                position) {
                entry.position = *position;
                list.push_back(entry);
            }
        }
        return list;
    }();
    return entries;
}

// Where the pieces of quorlin's record for `e` begin, from the record's start: bm, id, ce, pv
// (each behind its key), and the end.
struct QuorlinLayout {
    std::size_t bm = 0, id = 0, ce = 0, pv = 0, end = 0;
};

QuorlinLayout layoutOf(const QuorlinEntry& e) {
    const pgn_to_epd::EntryFields& f = e.fields;
    QuorlinLayout l;
    std::size_t at = e.position.size();
    if (f.bmFound) l.bm = at + 4, at = l.bm + f.bmText.view().size() + 1;
    l.id = at + 5, at = l.id + (f.idFound ? f.idText.view().size() : 5) + 2;
    if (f.ceFound) l.ce = at + 4, at = l.ce + f.ceText.view().size() + 1;
    if (f.pvFound) l.pv = at + 4, at = l.pv + f.pvText.view().size() + 1;
    l.end = at + 2;
    return l;
}

std::vector<Copy> quorlinCopies() {
    std::vector<Copy> copies;
    std::size_t output = 0;
    for (const QuorlinEntry& e : quorlinEntries()) {
        const pgn_to_epd::EntryFields& f = e.fields;
        // Into the slots, from the Site line.
        std::size_t slot = kSlotsAt;
        for (const auto* text : {&f.ceText, &f.pvText, &f.bmText}) {
            if (!text->empty())
                copies.push_back({e.site.data() + e.site.find(text->view()), text->view().size(), slot});
            slot += 16;
        }
        if (f.idFound) copies.push_back({e.site.data() + e.site.rfind(f.idText.view()), f.idText.view().size(), slot});
        // The record: the position part and the id.
        const QuorlinLayout l = layoutOf(e);
        const std::size_t start = nextRecord(output, l.end);
        copies.push_back({e.position.data(), e.position.size(), start});
        if (f.idFound) copies.push_back({f.idText.view().data(), f.idText.view().size(), start + l.id});
    }
    return copies;
}

// The slot appends of quorlin's records (bm, ce, pv), each at its place in the output buffer.
struct SlotAppend {
    const pgn_to_epd::ValueText* text;
    std::size_t to;
};

std::vector<SlotAppend> quorlinSlotAppends() {
    std::vector<SlotAppend> appends;
    std::size_t output = 0;
    for (const QuorlinEntry& e : quorlinEntries()) {
        const pgn_to_epd::EntryFields& f = e.fields;
        const QuorlinLayout l = layoutOf(e);
        const std::size_t start = nextRecord(output, l.end);
        if (f.bmFound) appends.push_back({&f.bmText, start + l.bm});
        if (f.ceFound) appends.push_back({&f.ceText, start + l.ce});
        if (f.pvFound) appends.push_back({&f.pvText, start + l.pv});
    }
    return appends;
}

// The output buffer, with room behind it for quorlin's slots and for whole-slot copies.
std::vector<char> outputBuffer() { return std::vector<char>(kSlotsAt + 4096); }

// One pass of copies, out of line for callgrind, as the searches' passes.
template <typename CopyFunction>
[[gnu::noinline]] void copyPass(char* out, const std::vector<Copy>& copies, CopyFunction copy) {
    for (const Copy& c : copies) copy(out + c.to, c.from, c.size);
}

// Each copy, with `copy` (inlined, as in the converters), into a buffer that the compiler must
// take as read afterwards.
template <typename CopyFunction>
void copyEach(benchmark::State& state, const std::vector<Copy>& copies, CopyFunction copy) {
    std::vector<char> buffer = outputBuffer();
    char* out = buffer.data();
    benchmark::DoNotOptimize(out);
    for (auto _ : state) {
        copyPass(out, copies, copy);
        benchmark::ClobberMemory();
    }
    perItem(state, copies.size(), "per_copy");
}

const auto kCopyShort = [](char* to, const char* from, std::size_t n) { frame::copyShort(to, from, n); };
const auto kMemcpy = [](char* to, const char* from, std::size_t n) { std::memcpy(to, from, n); };

void BM_CopyShortSevrak(benchmark::State& state) { copyEach(state, sevrakCopies(), kCopyShort); }
BENCHMARK(BM_CopyShortSevrak);
void BM_MemcpySevrak(benchmark::State& state) { copyEach(state, sevrakCopies(), kMemcpy); }
BENCHMARK(BM_MemcpySevrak);
void BM_CopyShortQuorlin(benchmark::State& state) { copyEach(state, quorlinCopies(), kCopyShort); }
BENCHMARK(BM_CopyShortQuorlin);
void BM_MemcpyQuorlin(benchmark::State& state) { copyEach(state, quorlinCopies(), kMemcpy); }
BENCHMARK(BM_MemcpyQuorlin);

template <typename AppendFunction>
[[gnu::noinline]] std::size_t appendPass(char* out, const std::vector<SlotAppend>& appends, AppendFunction append) {
    std::size_t ends = 0;
    for (const SlotAppend& a : appends) ends += static_cast<std::size_t>(append(out + a.to, *a.text) - out);
    return ends;
}

// Each slot append, with `append`, at its place in the output buffer.
template <typename AppendFunction>
void appendEach(benchmark::State& state, AppendFunction append) {
    const std::vector<SlotAppend> appends = quorlinSlotAppends();
    std::vector<char> buffer = outputBuffer();
    char* out = buffer.data();
    benchmark::DoNotOptimize(out);
    for (auto _ : state) {
        benchmark::DoNotOptimize(appendPass(out, appends, append));
        benchmark::ClobberMemory();
    }
    perItem(state, appends.size(), "per_append");
}

// record_builder.h's append of a slot, as built.
void BM_AppendSlot(benchmark::State& state) {
    appendEach(state, [](char* to, const pgn_to_epd::ValueText& text) { return frame::append(to, text); });
}
BENCHMARK(BM_AppendSlot);
// The plain version: a memcpy of the text's size.
void BM_AppendSlotMemcpy(benchmark::State& state) {
    appendEach(state, [](char* to, const pgn_to_epd::ValueText& text) {
        std::memcpy(to, text.storage(), text.view().size());
        return to + text.view().size();
    });
}
BENCHMARK(BM_AppendSlotMemcpy);
// The text appended as any other text (copyShort of its size).
void BM_AppendSlotText(benchmark::State& state) {
    appendEach(state, [](char* to, const pgn_to_epd::ValueText& text) { return frame::append(to, text.view()); });
}
BENCHMARK(BM_AppendSlotText);

}  // namespace
