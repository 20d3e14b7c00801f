#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace veltro {

// Case folding of ASCII letters as the C locale's tolower does it: device paths, vendor names
// and file extensions are compared this way, whatever locale the program runs in.
inline char LowerAscii(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

inline std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return LowerAscii(c); });
    return lower;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

}  // namespace veltro
