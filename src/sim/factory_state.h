#pragma once

#include <cstdint>
#include <vector>

namespace veltro::sim {

inline constexpr std::uint32_t kFactoryBrandAddress = 0x7000;
inline constexpr std::uint32_t kFactorySettingsAddress = 0x11000;
inline constexpr std::uint32_t kFactoryArea3Address = 0x2DE000;
inline constexpr std::uint32_t kFactoryDataStamp = 1371888000;  // 2013-06-22 08:00:00

// Writes what a new device holds into erased memories: no info block, the build brand at block
// 0x70, a short-72 settings record for model "W73 " and the data stamp of the fixed area3.
void ApplyFactoryContent(std::vector<std::uint8_t>& param, std::vector<std::uint8_t>& data);

// The factory's 256-byte settings record.
std::vector<std::uint8_t> FactorySettingsRecord();

}  // namespace veltro::sim
