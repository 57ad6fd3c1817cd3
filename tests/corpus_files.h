#pragma once

// Where the corpus tests find their files. The eight EPD suites are kept in tests/corpus, so
// every clone runs their tests. The two PGN game files are under GPL-3.0 and stay outside the
// repository: they are read from the corpus beside the project, and their tests skip without it.
#include <filesystem>
#include <string>

namespace corpus_files {

inline const std::filesystem::path kEpdSuites = EPD_SUITES_DIR;
inline const std::filesystem::path kGameFiles = GAME_FILES_DIR;

inline constexpr const char* kEpdNames[] = {
    "arasan2024.epd", "bratko-kopec.epd",      "destructive.epd",   "ecm-gcp.epd",
    "kaufman.epd",    "pet-pawn-endgames.epd", "sts1-sts15-v3.epd", "wac-win-at-chess.epd",
};
inline constexpr const char* kGameNames[] = {"chess960-cutechess.pgn", "games-adams.pgn"};

// Why a test of the game file `name` skips, or "" when the file is there.
inline std::string missingGameFile(const char* name) {
    const std::filesystem::path file = kGameFiles / name;
    if (std::filesystem::exists(file)) return "";
    return "the GPL-3.0 game files are kept outside the repository; " + file.string() + " is not there";
}

}  // namespace corpus_files
