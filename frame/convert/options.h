#pragma once

#include <string_view>

namespace frame {

// The six switches of a run, set once from the option letters and only read afterwards; and the
// layout of sevrak's records, set by the --blank-lines switch in front of the names.
struct Options {
    bool verbose = false;
    bool bestMove = true;
    bool primaryVariation = true;
    bool evaluation = true;
    bool infos = true;
    bool generateCounter = true;
    // An empty line behind a record's tag pairs and one behind its result line, as PGN readers
    // that find their games by the empty lines need; off, the records follow each other unspaced.
    bool blankLines = false;
};

// Starts from the defaults and applies the six letters "V", "b", "p", "e", "i" and "g"
// wherever they stand in `letters`. Every other character, the opposite case included,
// changes nothing: the letters are case-sensitive and only these six are looked for.
Options parseOptions(std::string_view letters);

// True when `argument`, given where the option letters go, holds what only a file name holds: a
// ".", a backslash, or a "/" inside a word. A "/" in front of a word is the old switch style of the
// letters ("-b /p") and passes; a name that exists is for the caller to ask the file system.
bool looksLikeFileName(std::string_view argument);

}  // namespace frame
