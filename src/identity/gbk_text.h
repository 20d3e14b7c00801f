#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace veltro {

// Converts GBK bytes (up to the first zero byte) to UTF-8; bytes that do not convert are dropped.
std::string GbkToUtf8(std::span<const std::uint8_t> gbk);

}  // namespace veltro
