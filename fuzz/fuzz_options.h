#pragma once

#include <cstdint>
#include <string>

#include "frame/convert/options.h"

// The options of a fuzz run, from the input's first byte: one bit a letter, and the next for
// sevrak's blank lines between records.
inline frame::Options optionsFromByte(std::uint8_t bits) {
    std::string letters;
    const char kLetters[] = {'V', 'b', 'p', 'e', 'i', 'g'};
    for (int i = 0; i < 6; ++i)
        if (bits & (1u << i)) letters += kLetters[i];
    frame::Options options = frame::parseOptions(letters);
    options.blankLines = (bits & (1u << 6)) != 0;
    return options;
}
