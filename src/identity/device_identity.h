#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "build_settings.h"
#include "identity/device_info.h"
#include "identity/settings_record.h"

namespace veltro {

inline constexpr std::uint32_t kInfoBlockNumber = 0x160;
inline constexpr std::uint32_t kSettingsBlockNumber = 0x110;
inline constexpr std::uint32_t kBrandBlockWithInfo = 0x180;
inline constexpr std::uint32_t kBrandBlockFixed = 0x70;
inline constexpr std::uint32_t kFixedArea3Address = 0x2DE000;
inline constexpr std::uint32_t kInfoMagic = 0x12345678;

// Info block fields.
namespace info {
inline constexpr std::size_t kChecksum = 0;
inline constexpr std::size_t kSumFrom = 4;
inline constexpr std::size_t kSumLength = 231;    // bytes 4..234
inline constexpr std::size_t kVersionRecord = 4;  // model key at +4, program version at +8
inline constexpr std::size_t kArea3Address = 99;
inline constexpr std::size_t kArea3Length = 103;
inline constexpr std::size_t kMagic = 231;
}  // namespace info

bool IsInfoBlockValid(const Block& infoBlock);

// Where the stamp of area3 is: from a valid info block when area3 has a length, else the fixed
// place; none when the info block describes no area3.
std::optional<std::uint32_t> Area3Address(const DeviceInfo& device);

struct StampDate {
    std::uint16_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
};
// Calendar breakdown of seconds since 1970-01-01 00:00:00, no time zone.
StampDate DecodeStamp(std::uint32_t seconds);
// "yyyymmdd" of a stamp.
std::string StampDateText(std::uint32_t seconds);

bool BrandBlockIsBlank(const Block& brandBlock);
bool BeginsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix);
// Whether a non-blank brand block is accepted by a build brand: the build's own brand, a generic
// build, or a row of the compatibility table.
bool BrandAccepted(const Block& brandBlock, std::span<const std::uint8_t> buildBrand);
bool IsGenericBrand(std::span<const std::uint8_t> buildBrand);
// The brand block a blank device receives: the build brand at its start, zeros after it.
Block InitialBrandBlock(std::span<const std::uint8_t> buildBrand);

}  // namespace veltro
