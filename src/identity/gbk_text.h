#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veltro {

// Converts GBK bytes (up to the first zero byte) to UTF-8; bytes that do not convert are dropped.
std::string GbkToUtf8(std::span<const std::uint8_t> gbk);
// Converts UTF-8 text to GBK bytes; false when a character has no GBK form.
bool Utf8ToGbk(const std::string& utf8, std::vector<std::uint8_t>* gbk);

}  // namespace veltro
