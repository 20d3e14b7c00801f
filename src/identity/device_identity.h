#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "build_settings.h"
#include "identity/brands.h"
#include "identity/device_info.h"
#include "identity/settings_record.h"

namespace veltro {

inline constexpr std::uint32_t kInfoBlockNumber = 0x160;
inline constexpr std::uint32_t kSettingsBlockNumber = 0x110;
inline constexpr std::uint32_t kBrandBlockWithInfo = 0x180;
inline constexpr std::uint32_t kBrandBlockFixed = 0x70;
inline constexpr std::uint32_t kFixedArea3Address = 0x2DE000;
inline constexpr std::uint32_t kInfoMagic = 0x12345678;

// Fields of the info block: identification reads them, the memory layout reads and writes them.
namespace info {
inline constexpr std::size_t kChecksum = 0;
inline constexpr std::size_t kSumFrom = 4;
inline constexpr std::size_t kSumLength = 231;
inline constexpr std::size_t kSumEnd = kSumFrom + kSumLength;  // the body a layout clears
inline constexpr std::size_t kVersionRecord = 4;  // model key at +4, program version at +8
inline constexpr std::size_t kCreated = 22;
inline constexpr std::size_t kCapacity = 63;
inline constexpr std::size_t kReservedStart = 67;
inline constexpr std::size_t kReservedLength = 71;
// Each region slot holds an address, then its length.
inline constexpr std::size_t kArea4 = 75;
inline constexpr std::size_t kArea1 = 83;
inline constexpr std::size_t kArea2 = 91;
inline constexpr std::size_t kArea3 = 99;
inline constexpr std::size_t kLength = 4;  // from a slot's address to its length
inline constexpr std::size_t kEnd = 107;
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
// Whether a non-blank brand block is accepted by a build brand: the build's own brand, a generic
// build, or a row of the compatibility table.
bool BrandAccepted(const Block& brandBlock, std::span<const std::uint8_t> buildBrand);
bool IsGenericBrand(std::span<const std::uint8_t> buildBrand);
// The brand block a blank device receives: the build brand at its start, zeros after it.
Block InitialBrandBlock(std::span<const std::uint8_t> buildBrand);

}  // namespace veltro
