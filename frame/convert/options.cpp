/*
 * Sets a run's switches from a table that ties each letter to an Options member and the value it
 * stores, and separately spots a file name given in the letters' place.
 */
#include "frame/convert/options.h"

namespace frame {

namespace {

struct LetterRule {
    char letter;
    bool Options::*flag;
    bool value;
};

// The uppercase letters of the usage screen name the defaults and are not looked for.
constexpr LetterRule kLetterRules[] = {
    {'V', &Options::verbose, true},     {'b', &Options::bestMove, false}, {'p', &Options::primaryVariation, false},
    {'e', &Options::evaluation, false}, {'i', &Options::infos, false},    {'g', &Options::generateCounter, false},
};

}  // namespace

Options parseOptions(std::string_view letters) {
    Options options;
    for (const LetterRule& rule : kLetterRules) {
        if (letters.find(rule.letter) != std::string_view::npos) options.*rule.flag = rule.value;
    }
    return options;
}

bool looksLikeFileName(std::string_view argument) {
    if (argument.find_first_of(".\\") != std::string_view::npos) return true;
    // A slash counts only behind a character other than a blank: "-b /p" passes, while "a/b"
    // returns true because 'a' stands before the slash.
    for (std::size_t slash = argument.find('/'); slash != std::string_view::npos; slash = argument.find('/', slash + 1))
        if (slash > 0 && argument[slash - 1] != ' ') return true;
    return false;
}

}  // namespace frame
