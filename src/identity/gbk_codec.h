#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One GBK character at a time, through the system's own conversion tables: iconv on Linux, code
// page 936 on Windows (each in the platform's folder, linked below this layer). The walk over a
// text, what counts as a character and what is dropped, is the same on both (gbk_text.cpp), so
// the two systems show the same text for the same bytes.
namespace veltro {

// The code point of one GBK character of one or two bytes; none where the system has none.
std::optional<char32_t> GbkCharToCodePoint(std::span<const std::uint8_t> gbk);
// Appends the GBK bytes (one or two) of a code point; false, appending nothing, where it has
// none.
bool AppendGbkChar(char32_t codePoint, std::vector<std::uint8_t>* gbk);

}  // namespace veltro
