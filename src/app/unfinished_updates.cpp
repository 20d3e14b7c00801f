/*
 * Builds the key that ties a record of an unfinished update to a device, and decides whether a
 * record's key matches a device's key.
 */
#include "app/unfinished_updates.h"

#include "device/device_link.h"

namespace veltro {

namespace {

std::optional<std::uint32_t> Answered(std::uint32_t value) {
    // A value flagged as a query failure becomes none, which PartMatches accepts against anything.
    if (IsQueryFailure(static_cast<std::int32_t>(value))) return std::nullopt;
    return value;
}

bool PartMatches(const std::optional<std::uint32_t>& a, const std::optional<std::uint32_t>& b) {
    return !a || !b || *a == *b;
}

}  // namespace

bool DeviceKey::Matches(const DeviceKey& device) const {
    if (!PartMatches(firmwareVersion, device.firmwareVersion) ||
        !PartMatches(capacity, device.capacity)) {
        return false;
    }
    // Once the parts agree, a Model record matches any device; a named record needs the same kind
    // and name.
    return kind == DeviceKeyKind::Model || (kind == device.kind && name == device.name);
}

DeviceKey KeyOf(const DeviceInfo& device, const HidInterfaceInfo& node) {
    DeviceKey key{Answered(device.firmwareVersion), Answered(device.capacity)};
    // A state folder wins over a serial number; with neither, the key stays Model with an empty
    // name.
    if (!node.stateFolder.empty()) {
        key.kind = DeviceKeyKind::DeviceFolder;
        key.name = node.stateFolder;
    } else if (!node.serialNumber.empty()) {
        key.kind = DeviceKeyKind::Serial;
        key.name = node.serialNumber;
    }
    return key;
}

}  // namespace veltro
