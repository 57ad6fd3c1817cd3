#pragma once

#include <string_view>

namespace frame {

// The six switches of a run, set once from the option letters and only read afterwards.
struct Options {
    bool verbose = false;
    bool bestMove = true;
    bool primaryVariation = true;
    bool evaluation = true;
    bool infos = true;
    bool generateCounter = true;
};

// Starts from the defaults and applies the six letters "V", "b", "p", "e", "i" and "g"
// wherever they stand in `letters`. Every other character, the opposite case included,
// changes nothing: the letters are case-sensitive and only these six are looked for.
Options parseOptions(std::string_view letters);

}  // namespace frame
