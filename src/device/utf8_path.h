#pragma once

#include <filesystem>
#include <string>

namespace veltro {

// The program keeps paths as UTF-8 strings. The standard library turns a narrow string into a
// path by the C locale's rules, which on Windows are not UTF-8 (a Chinese name would become
// another name), so a string becomes a path, and a path a string, through these alone.
inline std::filesystem::path PathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace veltro
