#include "app/unfinished_updates.h"

#include "device/hid_cmd.h"

namespace veltro {

namespace {

std::optional<std::uint32_t> Answered(std::uint32_t value) {
    if (IsQueryFailure(static_cast<std::int32_t>(value))) return std::nullopt;
    return value;
}

bool PartMatches(const std::optional<std::uint32_t>& a, const std::optional<std::uint32_t>& b) {
    return !a || !b || *a == *b;
}

}  // namespace

bool DeviceKey::Matches(const DeviceKey& other) const {
    return PartMatches(firmwareVersion, other.firmwareVersion) &&
           PartMatches(capacity, other.capacity);
}

DeviceKey KeyOf(const DeviceInfo& device) {
    return {Answered(device.firmwareVersion), Answered(device.capacity)};
}

}  // namespace veltro
