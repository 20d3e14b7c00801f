#pragma once

#include <optional>
#include <string>

#include "app/outcome.h"
#include "app/program_state.h"
#include "app/unfinished_updates.h"
#include "device/device_link.h"

namespace veltro {

// What an identification starts from: the record as the window knows it (the fields a query
// cannot fill keep their last values) and where records of unfinished updates are kept (null:
// none is looked for).
struct IdentifyRequest {
    DeviceInfo known;
    UnfinishedUpdates* unfinished = nullptr;
};

// What one identification found.
struct Identification {
    Outcome outcome;
    DeviceRecord record;
    std::string stampDate;  // the date of the data (yyyymmdd); empty when unread
    bool erased = false;    // the stamp is erased memory: no update that finished wrote it
    // The version query, the first command of the connection, got no valid answer from a device
    // that is still there.
    bool silentAtFirst = false;

    // What the caption may say of the data.
    DataState Data() const;
};

// Reads the device's version, capacity, info, settings and brand blocks and the data's stamp,
// checks its brand and looks for a record of an unfinished update of it. A device that fails
// identification is closed. Runs on the device owner.
Identification IdentifyDevice(DeviceLink& link, const IdentifyRequest& request);

}  // namespace veltro
