#include "frame/text/search.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The inline searches against the standard ones, on every line length around the 16-byte
// blocks and every start, with the sought characters at every place.
TEST(Search, AgreesWithStringViewAtEveryLengthStartAndPlace) {
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t place = 0; place <= size; ++place) {
            std::string text(size, 'x');
            if (place < size) text[place] = ';';
            if (place + 1 < size) text[place + 1] = ' ';
            if (place >= 2) text[place - 2] = 'b', text[place - 1] = 'm';
            const std::string_view line = text;
            for (std::size_t from = 0; from <= size + 1; ++from) {
                SCOPED_TRACE("size " + std::to_string(size) + " place " + std::to_string(place) + " from " +
                             std::to_string(from));
                EXPECT_EQ(line.find(';', from), frame::findChar(line, ';', from));
                EXPECT_EQ(line.find_first_of(" ;", from), frame::findFirstOf(line, ' ', ';', from));
                EXPECT_EQ(line.find("bm;", from), frame::findText(line, "bm;", from));
                EXPECT_EQ(line.find("; ", from), frame::findText(line, "; ", from));
            }
        }
    }
}

// The places of several fields in one pass against a search for each, on lines of every length
// around the 16-byte blocks, with the sought characters spread differently on each line.
TEST(Search, PlacesAgreeWithOneSearchAfterAnother) {
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t spread = 1; spread <= 5; ++spread) {
            std::string text(size, 'x');
            for (std::size_t i = spread; i < size; i += spread + i % 3) text[i] = i % 2 ? ' ' : '\n';
            const std::string_view line = text;
            for (std::size_t from = 0; from <= size + 1; ++from) {
                SCOPED_TRACE("size " + std::to_string(size) + " spread " + std::to_string(spread) + " from " +
                             std::to_string(from));
                std::size_t places[4] = {};
                const std::size_t found = frame::findPlaces(line, ' ', '\n', from, places, 4);
                std::size_t expected = from, k = 0;
                for (; k < 4 && (expected = line.find_first_of(" \n", expected)) != std::string_view::npos; ++k) {
                    ASSERT_LT(k, found);
                    EXPECT_EQ(expected, places[k]);
                    ++expected;
                }
                EXPECT_EQ(k, found);
            }
        }
    }
}

TEST(Search, KeysAreFoundAtTheirFirstOccurrence) {
    const std::string_view line = "8/8 w - - c0 \"bm x\"; bm e4; bm d4;";
    EXPECT_EQ(line.find("bm "), frame::findText(line, "bm "));
    EXPECT_EQ(line.find("bm ", 15), frame::findText(line, "bm ", 15));
    EXPECT_EQ(frame::npos, frame::findText(line, "pv "));
    EXPECT_EQ(frame::npos, frame::findText("bm", "bm "));
}

}  // namespace
