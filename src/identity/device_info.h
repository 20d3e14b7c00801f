#pragma once

#include <array>
#include <cstdint>

namespace veltro {

// What identification learns about the connected device; held by the window for its lifetime.
struct DeviceInfo {
    std::uint32_t firmwareVersion = 0;
    std::uint32_t capacity = 0;
    std::int32_t infoValid = 0;
    std::array<std::uint8_t, 256> infoBlock{};
    std::array<std::uint8_t, 256> settingsBlock{};
    std::int32_t settingsLayout = 0;  // -1 none, 1 short-24, 2 short-72, 3 long; 0 reads as -1
    std::int32_t settingsVersion = 0;
    std::array<std::uint8_t, 256> brandBlock{};
    std::int32_t dataVersion = -1;  // yyyymmdd of area3's stamp; 0 unread; -1 no device
};

}  // namespace veltro
