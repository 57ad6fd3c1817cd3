#pragma once

// The conversions between the UTF-8 that the frame holds names in and the UTF-16 of the Windows
// calls; for the Windows sources of os/ only.
#include <string>

#include <windows.h>

namespace frame {

// Names arrive as UTF-8 (the frame takes the command line as UTF-16 and converts it), so that
// every name opens, also one outside the system's code page.
inline std::wstring wide(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text.data(), n);
    text.pop_back();
    return text;
}

inline std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), n, nullptr, nullptr);
    bytes.pop_back();
    return bytes;
}

}  // namespace frame
