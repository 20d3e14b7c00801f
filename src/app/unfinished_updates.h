#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "identity/device_info.h"

namespace veltro {

// Which device a record of an unfinished update belongs to: what identification reads that no
// update changes. The firmware version and the memory size come from queries, not from memory an
// update writes; the settings record, the info block and the brand block may all be rewritten or
// be left half written. Two devices of one model with the same firmware share a key: a record
// then counts for both, which errs towards "unfinished", never towards "current".
struct DeviceKey {
    std::optional<std::uint32_t> firmwareVersion;  // none: the query went unanswered
    std::optional<std::uint32_t> capacity;
    bool operator==(const DeviceKey&) const = default;

    // A part that one side lacks may be anything: it matches.
    bool Matches(const DeviceKey& other) const;
};

// The key of a device record; a value that stands for an unanswered query is left out.
DeviceKey KeyOf(const DeviceInfo& device);

// Updates that began writing to a device and have not finished, kept outside the program (in the
// user's state folder) so that a closed window, a killed program or a pulled device leaves its
// record behind. The device owner alone uses it, for identification and for the update.
class UnfinishedUpdates {
  public:
    virtual ~UnfinishedUpdates() = default;
    // Records durably that an update of the device is about to write to it; empty when it is on
    // disk, else why not (and then nothing may be written).
    virtual std::string Begin(const DeviceKey& key) = 0;
    // The device's update finished: every record that matches the key goes. Empty when they
    // went, else why one stayed.
    virtual std::string Finish(const DeviceKey& key) = 0;
    // Whether a record matches the key; a folder that cannot be read counts as holding one.
    virtual bool Holds(const DeviceKey& key) = 0;
};

}  // namespace veltro
