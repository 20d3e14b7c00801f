#pragma once

#include <cstdint>

namespace veltro {

// Bounds that keep a slow, endless or hostile server from holding a transfer or filling the
// disk. Each has a default and an environment variable that overrides it (a whole decimal
// number), so that tests and unusual networks can choose their own:
//   VELTRO_LOW_SPEED_LIMIT   bytes per second below which ...
//   VELTRO_LOW_SPEED_TIME    ... this many seconds end a transfer
//   VELTRO_CHECK_TIMEOUT_MS  the whole version check, connecting included
//   VELTRO_PACKAGE_CAP       a package body, announced or not, in bytes
inline constexpr std::int32_t kLowSpeedLimit = 1024;
inline constexpr std::int32_t kLowSpeedTime = 30;
inline constexpr std::int32_t kVersionCheckTimeoutMs = 60000;
inline constexpr std::uint64_t kPackageSizeCap = std::uint64_t{1} << 30;

struct TransferBounds {
    std::int32_t lowSpeedLimit = kLowSpeedLimit;
    std::int32_t lowSpeedTime = kLowSpeedTime;
    std::int32_t versionCheckTimeoutMs = kVersionCheckTimeoutMs;
    std::uint64_t packageSizeCap = kPackageSizeCap;

    // The defaults with the environment's overrides; a value that is not a positive number is
    // ignored.
    static TransferBounds FromEnvironment();
};

}  // namespace veltro
