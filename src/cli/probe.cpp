/*
 * Asks the device through a DeviceLink for its firmware version and, when the firmware is new
 * enough, its capacity. It also reads runs of blocks, one frame at a time. Both stop at the first
 * failed query and keep what the link reports.
 */
#include "cli/probe.h"

#include <array>

namespace veltro::cli {

ProbeResult Probe(DeviceLink& hid) {
    ProbeResult result;
    const std::int32_t version = hid.GetVersion();
    if (IsQueryFailure(version)) {
        result.failed = ProbeResult::Failed::Version;
        result.fault = hid.LastFault();
        return result;
    }
    result.firmwareVersion = static_cast<std::uint32_t>(version);
    // Firmware below kFirmwareCapacity is not asked for its capacity, which keeps its default.
    if (result.firmwareVersion < kFirmwareCapacity) return result;
    const std::int32_t capacity = hid.GetCapacity();
    if (IsQueryFailure(capacity)) {
        result.failed = ProbeResult::Failed::Capacity;
        result.fault = hid.LastFault();
        return result;
    }
    result.capacity = static_cast<std::uint32_t>(capacity);
    return result;
}

std::optional<BlockReadFailure> ReadBlocks(
    DeviceLink& hid, std::uint8_t selector, std::uint32_t first, std::uint32_t count,
    const std::function<void(std::uint32_t block, const std::uint8_t* bytes)>& take) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each block gets a fresh zeroed buffer, which take sees only after a full read.
        std::array<std::uint8_t, kBlockSize> data{};
        const std::uint32_t block = first + i;
        // Not even the next frame goes out once the reads are cancelled.
        if (hid.Cancel().stop_requested()) return BlockReadFailure{block, 0, true};
        const std::int32_t result = hid.ReadBlock(selector, block, data.data());
        // Any result other than a whole block fails, short reads included; cancelled is taken from
        // the link's last fault.
        if (result != static_cast<std::int32_t>(kBlockSize)) {
            return BlockReadFailure{block, result,
                                    hid.LastFault().kind == LinkFaultKind::Cancelled};
        }
        take(block, data.data());
    }
    return std::nullopt;
}

}  // namespace veltro::cli
