#pragma once

// Small update files and device records shared by the update-file tests.

#include <cstdint>
#include <string_view>
#include <vector>

#include "identity/device_info.h"
#include "identity/settings_record.h"
#include "update/update_file.h"
#include "update/update_file_writer.h"

namespace veltro::test {

// GBK brands.
inline const std::vector<std::uint8_t> kQingheBrand{0xc7, 0xe0, 0xba, 0xcc, 0x2f, 0xb7,
                                                    0xc9, 0xb7, 0xc9, 0xd3, 0xa5};  // 青禾/飞飞鹰
inline const std::vector<std::uint8_t> kEStarBrand{0x45, 0xd0, 0xc7, 0xcd, 0xbe};  // E星途
inline const std::vector<std::uint8_t> kGenericBrand(21, ' ');

// Distinct bytes for each region, so that a region read from the wrong place shows.
inline std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

inline void PutKey(Block& block, std::size_t at, std::string_view key) {
    for (std::size_t i = 0; i < 4; ++i) block[at + i] = static_cast<std::uint8_t>(key[i]);
}

// A device whose settings record names its model (short-72 layout, key at 28).
inline DeviceInfo DeviceWithModel(std::string_view key) {
    DeviceInfo device;
    device.settingsLayout = kLayoutShort72;
    PutKey(device.settingsBlock, 28, key);
    return device;
}

inline UpdateFileContents SampleContents() {
    UpdateFileContents c;
    c.brand = kQingheBrand;
    c.area0 = Pattern(300, 0x10);
    c.area1 = Pattern(512, 0x20);
    c.area2 = Pattern(17, 0x30);
    c.area3 = Pattern(1000, 0x40);
    c.area4 = Pattern(5, 0x50);
    c.models = {{ModelKeyOf("W73 "), Pattern(700, 0x60), 0x3000},
                {ModelKeyOf("L5  "), Pattern(90, 0x70), 0x5000}};
    return c;
}

}  // namespace veltro::test
