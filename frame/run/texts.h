#pragma once

#include <string_view>

namespace frame::texts {

// The run's own console texts; each program adds its title, usage line, progress line and
// closing count (ProgramTexts).
inline constexpr std::string_view kBanner = "\n%s   %s\n";
inline constexpr std::string_view kUsageFlags = "\nuppercase flag: ON    lowercase flag: OFF    defaults:\n";
inline constexpr std::string_view kUsageDefaults1 = "(v)erbose off    (B)est move on   (P)rim. variation on\n";
inline constexpr std::string_view kUsageDefaults2 = "(E)valuation on  (I)nfos on   (G)enerate counter on\n";
// --help shows the usage screen with these two forms behind the usage line; --version the name
// and the version, one line.
inline constexpr std::string_view kHelpForms = "          %s --help\n          %s --version\n";
inline constexpr std::string_view kVersionLine = "%s %s\n";
inline constexpr std::string_view kCannotOpen = "cannot open %s\n";
inline constexpr std::string_view kErrorClosing = "Error closing %s\n";
inline constexpr std::string_view kErrorReading = "Error reading %s\n";
// A third argument that holds what only a file name holds, or names a file or folder that exists.
inline constexpr std::string_view kNotOptionLetters = "%s looks like a file name, not option letters\n";
// An output that names an existing file of the kind the program reads.
inline constexpr std::string_view kOutputIsAnInput =
    "%s is an existing %s file, taken for an input: not written over\n";
inline constexpr std::string_view kNotEnoughMemory = "not enough memory to convert %s\n";

}  // namespace frame::texts
