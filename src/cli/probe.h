#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "device/device_link.h"
#include "device/link_fault.h"

namespace veltro::cli {

// What the device says of itself when asked directly, without identifying it.
struct ProbeResult {
    enum class Failed { None, Version, Capacity };
    Failed failed = Failed::None;
    std::uint32_t firmwareVersion = 0;
    std::uint32_t capacity = kDefaultCapacity;  // firmware before 1011 is not asked
    LinkFault fault;                            // why the failed query got no answer
};

// Asks the version and, where the firmware knows the query, the memory size. Runs where the
// link is held (the device owner).
ProbeResult Probe(DeviceLink& hid);

// Reads count blocks from first, handing each to take as it arrives; stops at the first block
// that does not arrive whole, or as soon as the link's token is cancelled, and returns that
// block's number and the read's result, or nothing.
struct BlockReadFailure {
    std::uint32_t block = 0;
    std::int32_t result = 0;
    bool cancelled = false;  // the host stopped the reads; the device did not fail them
};
std::optional<BlockReadFailure> ReadBlocks(
    DeviceLink& hid, std::uint8_t selector, std::uint32_t first, std::uint32_t count,
    const std::function<void(std::uint32_t block, const std::uint8_t* bytes)>& take);

}  // namespace veltro::cli
