#pragma once

#include <string>

#include "device/hid_backend.h"

namespace veltro::platform {

// The rule that lets the user at the seat open the device's hidraw nodes on Linux, and only those.
inline constexpr const char* kUdevRuleFile = "70-veltro.rules";
inline constexpr const char* kUdevRule =
    "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"0416\", ATTRS{idProduct}==\"b500\", "
    "TAG+=\"uaccess\"";

// What to do when the device is there but its node is closed to this user (on Linux, the udev
// rule).
std::string AccessDeniedAdvice();

// That another program holds the device, naming it where the system tells.
std::string InUseText(const DeviceHolder& holder);

// Why no device could be opened, for the command line's final message. A device that is
// present is opened once more to learn the reason; a missing access right comes with the
// commands that grant it. chosen, when not empty, is the one node the user named.
std::string DescribeMissingDevice(HidBackend& backend, const std::string& chosen = {});

// Whether this user may open the node for reading and writing, as the link does.
bool UserMayOpen(const std::string& node);

}  // namespace veltro::platform
