#pragma once

#include <cstdint>

namespace veltro {

// Bounds that keep a slow, endless or hostile server from holding a transfer or filling the
// disk. The core takes them as settings; the front ends fill them (from the environment, so that
// tests and unusual networks can choose their own) and hand them to the controller.
inline constexpr std::int32_t kLowSpeedLimit = 1024;
inline constexpr std::int32_t kLowSpeedTime = 30;
inline constexpr std::int32_t kVersionCheckTimeoutMs = 60000;
inline constexpr std::uint64_t kPackageSizeCap = std::uint64_t{1} << 30;

struct TransferBounds {
    std::int32_t lowSpeedLimit = kLowSpeedLimit;  // bytes per second below which ...
    std::int32_t lowSpeedTime = kLowSpeedTime;    // ... this many seconds end a transfer
    std::int32_t versionCheckTimeoutMs = kVersionCheckTimeoutMs;  // the whole check
    std::uint64_t packageSizeCap = kPackageSizeCap;  // a package body, announced or not
};

}  // namespace veltro
