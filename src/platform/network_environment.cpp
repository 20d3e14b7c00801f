/*
 * Builds the transfer bounds, the HID wait and the version hosts from the build's defaults, with
 * environment variables overriding them.
 */
#include "platform/network_environment.h"

#include <cstdlib>
#include <string>

#include "build_settings.h"
#include "platform/environment_number.h"

namespace veltro::platform {

TransferBounds TransferBoundsFromEnvironment() {
    TransferBounds bounds;
    OverrideFromEnvironment("VELTRO_LOW_SPEED_LIMIT", bounds.lowSpeedLimit);
    OverrideFromEnvironment("VELTRO_LOW_SPEED_TIME", bounds.lowSpeedTime);
    OverrideFromEnvironment("VELTRO_CHECK_TIMEOUT_MS", bounds.versionCheckTimeoutMs);
    OverrideFromEnvironment("VELTRO_PACKAGE_CAP", bounds.packageSizeCap);
    return bounds;
}

int HidWaitMsFromEnvironment() {
    // The build's setting stays when the variable is absent or not accepted.
    int waitMs = settings::kHidWaitMs;
    OverrideFromEnvironment("VELTRO_HID_WAIT_MS", waitMs);
    return waitMs;
}

void ApplyVersionHostEnvironment(VersionHosts& hosts) {
    // Checks five variables, VELTRO_VERSION_HOST_A through _E. An unset one leaves its host
    // unchanged; a set one, even an empty one, is passed to Override with its letter.
    for (char row = 'A'; row <= 'E'; ++row) {
        const std::string name = std::string("VELTRO_VERSION_HOST_") + row;
        if (const char* value = std::getenv(name.c_str())) hosts.Override(row, value);
    }
}

}  // namespace veltro::platform
