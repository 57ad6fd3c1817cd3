#include "frame/convert/options.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "VBPEIG" for each flag: the uppercase letter when on, lowercase when off.
std::string flags(const frame::Options& o) {
    return std::string{o.verbose ? 'V' : 'v',    o.bestMove ? 'B' : 'b', o.primaryVariation ? 'P' : 'p',
                       o.evaluation ? 'E' : 'e', o.infos ? 'I' : 'i',    o.generateCounter ? 'G' : 'g'};
}

TEST(ParseOptions, LettersAnywhereCaseSensitiveOnlyTheSixChange) {
    const struct {
        const char* letters;
        const char* expected;
    } cases[] = {
        {"", "vBPEIG"},         {"x", "vBPEIG"},      {"V", "VBPEIG"},     {"VB", "VBPEIG"},
        {"bB", "vbPEIG"},       {"vV", "VBPEIG"},     {"-b /p", "vbpEIG"}, {"bpeig", "vbpeig"},
        {"gieP pbV", "Vbpeig"}, {"vBPEIG", "vBPEIG"}, {"bbbb", "vbPEIG"},  {"ABCDEFGHI", "vBPEIG"},
        {"e", "vBPeIG"},        {"i", "vBPEiG"},      {"g", "vBPEIg"},     {"p", "vBpEIG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letters);
        EXPECT_EQ(c.expected, flags(frame::parseOptions(c.letters)));
    }
    EXPECT_EQ("vBPEIG", flags(frame::Options{}));
}

// What a shell's wildcard puts where the letters go is a file name; every string of letters the
// usage screen describes, and the old switch style, is not.
TEST(LooksLikeFileName, NamesWithADotOrAPathButNotLetters) {
    for (const char* name :
         {"all.pgn", "b.epd", ".", "..", "dir/out", "/tmp/out", "a\\b", "C:\\out", "-b /p/q", ".hidden"})
        EXPECT_TRUE(frame::looksLikeFileName(name)) << name;
    for (const char* letters : {"", "V", "vV", "-v", "bpeig", "vVbBpPeEiIgG", "-b /p", "/p", "/bpe /V", "x"})
        EXPECT_FALSE(frame::looksLikeFileName(letters)) << letters;
}

}  // namespace
