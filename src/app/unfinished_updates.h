#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/hid_backend.h"
#include "identity/device_info.h"

namespace veltro {

// What a record of an unfinished update tells its device by, the most telling first.
enum class DeviceKeyKind {
    DeviceFolder,  // a simulated device's state folder
    Serial,        // a real device's USB serial number
    Model,         // the firmware version and the memory size alone
};

// Which device a record of an unfinished update belongs to: what identification reads that no
// update changes. The firmware version and the memory size come from queries, not from memory an
// update writes; the settings record, the info block and the brand block may all be rewritten or
// be left half written. Where the device has a name of its own (a state folder, a serial number)
// it goes with them; two devices of one model without one share a key: a record then counts for
// both, which errs towards "unfinished", never towards "current".
struct DeviceKey {
    std::optional<std::uint32_t> firmwareVersion;  // none: the query went unanswered
    std::optional<std::uint32_t> capacity;
    DeviceKeyKind kind = DeviceKeyKind::Model;
    std::string name{};  // the folder or the serial number; empty for Model
    bool operator==(const DeviceKey&) const = default;

    // Whether a record under this key belongs to the device whose key is given. A part that one
    // side lacks may be anything: it matches. A record of the model alone may be any device's
    // of that model, whatever name the device has.
    bool Matches(const DeviceKey& device) const;
};

// The key of a device record and of the node it was read through; a value that stands for an
// unanswered query is left out.
DeviceKey KeyOf(const DeviceInfo& device, const HidInterfaceInfo& node);

// Updates that began writing to a device and have not finished, kept outside the program (in the
// user's state folder) so that a closed window, a killed program or a pulled device leaves its
// record behind. The device owner alone uses it, for identification and for the update.
class UnfinishedUpdates {
  public:
    virtual ~UnfinishedUpdates() = default;
    // Records durably that an update of the device is about to write to it; empty when it is on
    // disk, else why not (and then nothing may be written).
    virtual std::string Begin(const DeviceKey& key) = 0;
    // The device's update finished: every record that matches the device goes. Empty when they
    // went, else why one stayed.
    virtual std::string Finish(const DeviceKey& key) = 0;
    // The kind of the most telling record that matches the device; none when no record does. A
    // folder that cannot be read counts as holding a record of the model.
    virtual std::optional<DeviceKeyKind> Match(const DeviceKey& key) = 0;
};

}  // namespace veltro
