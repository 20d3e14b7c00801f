#pragma once

#include "network/transfer_bounds.h"
#include "publisher/version_check.h"

namespace veltro::platform {

// The transfer bounds with the environment's overrides, each a whole positive decimal number;
// anything else leaves the default:
//   VELTRO_LOW_SPEED_LIMIT   bytes per second below which ...
//   VELTRO_LOW_SPEED_TIME    ... this many seconds end a transfer
//   VELTRO_CHECK_TIMEOUT_MS  the whole version check, connecting included
//   VELTRO_PACKAGE_CAP       a package body, announced or not, in bytes
TransferBounds TransferBoundsFromEnvironment();

// The bound of every HID report wait, in ms: VELTRO_HID_WAIT_MS (a whole positive decimal
// number), else the build's setting.
int HidWaitMsFromEnvironment();

// Applies VELTRO_VERSION_HOST_A..E (HOST[:PORT]) to the version servers.
void ApplyVersionHostEnvironment(VersionHosts& hosts);

}  // namespace veltro::platform
