// One arbitrary EPD line through sevrak and then quorlin, in memory, checking what the round
// trip promises for the records it covers: the position part comes back unchanged when it holds
// three blanks behind its first character (a line that begins with its first field); a bm of one
// move of at most 7 characters comes back; so do a ce and the first pv move; a plain id of 1 to
// 95 characters comes back, and a line without one gets sevrak's line number.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "epd_to_pgn/converter.h"
#include "epd_to_pgn/epd_scanner.h"
#include "frame/io/byte_stream.h"
#include "frame/run/in_memory.h"
#include "pgn_to_epd/converter.h"

namespace {

// A value the carrier holds without ambiguity: no blank, quote or bracket, and no letter pair
// of a key, which with the item's blank would read as a key.
bool plain(std::string_view value, bool blanksAllowed) {
    for (std::string_view pair : {"cE", "pV", "bM"})
        if (value.find(pair) != std::string_view::npos) return false;
    return value.find_first_of(blanksAllowed ? "\"]" : " \"]") == std::string_view::npos;
}

std::size_t blanksBehindFirst(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 1; i < text.size(); ++i) n += text[i] == ' ';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One line: no line end, CR, zero byte or Ctrl-Z inside, well inside the 1999-character cut.
    std::string line;
    for (std::size_t i = 0; i < size && line.size() < 400; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c != '\n' && c != '\r' && c != '\0' && c != '\x1a') line += c;
    }
    line += '\n';
    // The frame passes over a byte-order mark at the start of the input: the model scans the line
    // as the converter sees it.
    std::string_view seen = line;
    if (seen.starts_with("\xEF\xBB\xBF")) seen.remove_prefix(3);

    frame::StringSink quiet;
    frame::Console console(quiet);
    epd_to_pgn::EpdEntry entry;
    const frame::Options options;
    if (!epd_to_pgn::scanEpdLine(seen, 1, options, console, entry)) return 0;

    epd_to_pgn::EpdToPgnConverter sevrak;
    frame::StringSink pgn, sevrakConsole;
    frame::convertBytes(sevrak, line, options, pgn, sevrakConsole);
    pgn_to_epd::PgnToEpdConverter quorlin;
    frame::StringSink back, quorlinConsole;
    frame::convertBytes(quorlin, pgn.bytes, options, back, quorlinConsole);

    const std::string_view position = entry.positionPart;
    if (blanksBehindFirst(position) != 3) return 0;
    if (entry.bmFound && !plain(entry.bmText, false)) return 0;
    if (entry.ceFound && !plain(entry.ceText, false)) return 0;
    if (entry.pvFound && !plain(entry.pvText, false)) return 0;
    if (entry.idFound &&
        (!plain(entry.idText, true) || entry.idText.empty() || entry.idText == "?" || entry.idText.front() == ' '))
        return 0;

    std::string expected(position);
    if (entry.bmFound && entry.bmText.size() <= 7) expected += " bm " + std::string(entry.bmText) + ";";
    expected += " id \"" + (entry.idFound ? std::string(entry.idText) : std::string("00001")) + "\";";
    if (entry.ceFound) expected += " ce " + std::string(entry.ceText) + ";";
    if (entry.pvFound) expected += " pv " + std::string(entry.pvText) + ";";
    expected += "\r\n";
    if (back.bytes != expected) std::abort();
    return 0;
}
