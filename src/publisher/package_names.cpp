#include "publisher/package_names.h"

#include <algorithm>
#include <string_view>

#include "update/archive.h"

namespace veltro {

std::string PackageFileName(const std::string& packageUrl) {
    const auto slash = packageUrl.rfind('/');
    return slash == std::string::npos ? packageUrl : packageUrl.substr(slash + 1);
}

std::string PackageBaseName(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(0, dot);
}

namespace {

std::string AsciiUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Names Windows takes for a device in every folder, also with an extension ("nul.txt") and with
// blanks before it ("CON .zip").
bool IsReservedDeviceName(const std::string& name) {
    std::string stem = AsciiUpper(name.substr(0, name.find('.')));
    stem.erase(stem.find_last_not_of(' ') + 1);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (stem == device) return true;
    }
    if (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0) return false;
    // The ports take a digit, or a superscript 1, 2 or 3 (here in UTF-8).
    const std::string port = stem.size() > 3 ? stem.substr(3) : std::string();
    return (port.size() == 1 && port[0] >= '0' && port[0] <= '9') || port == "\xC2\xB9" ||
           port == "\xC2\xB2" || port == "\xC2\xB3";
}

// A character no Windows file name holds: separators, a drive's or a stream's colon, wildcards,
// redirections and control characters.
bool IsForbiddenCharacter(unsigned char c) {
    return c < 0x20 ||
           std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool IsSafeName(const std::string& name) {
    // Windows drops trailing dots and blanks, so "pkg." and "pkg " would name the folder "pkg",
    // and "..." its parent; ".." and "." are refused by the same rule.
    if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
    return std::none_of(name.begin(), name.end(),
                        [](unsigned char c) { return IsForbiddenCharacter(c); }) &&
           !IsReservedDeviceName(name);
}

bool HasArchiveExtension(const std::string& path) {
    return PackageFormatOf(path) != PackageFormat::None;
}

}  // namespace veltro
