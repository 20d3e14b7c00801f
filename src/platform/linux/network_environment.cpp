/*
 * Lets environment variables change the default transfer bounds and version hosts. A bound's
 * variable that is unset, empty or not a valid positive number leaves the default as it was.
 */
#include "platform/linux/network_environment.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

namespace veltro::platform {

namespace {

template <typename Number>
void Override(const char* name, Number& value) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return;
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(text, &end, 10);
    // Refuses trailing text, zero, values too large for the field, and a leading minus, which
    // strtoull would otherwise negate into a huge positive value; "-1" is refused.
    if (errno != 0 || *end != '\0' || number == 0 || *text == '-' ||
        number > static_cast<unsigned long long>(std::numeric_limits<Number>::max())) {
        return;
    }
    value = static_cast<Number>(number);
}

}  // namespace

TransferBounds TransferBoundsFromEnvironment() {
    TransferBounds bounds;
    Override("VELTRO_LOW_SPEED_LIMIT", bounds.lowSpeedLimit);
    Override("VELTRO_LOW_SPEED_TIME", bounds.lowSpeedTime);
    Override("VELTRO_CHECK_TIMEOUT_MS", bounds.versionCheckTimeoutMs);
    Override("VELTRO_PACKAGE_CAP", bounds.packageSizeCap);
    return bounds;
}

void ApplyVersionHostEnvironment(VersionHosts& hosts) {
    // Looks at VELTRO_VERSION_HOST_A through VELTRO_VERSION_HOST_E; any that is set, even to an
    // empty string, is handed to the hosts for its row.
    for (char row = 'A'; row <= 'E'; ++row) {
        const std::string name = std::string("VELTRO_VERSION_HOST_") + row;
        if (const char* value = std::getenv(name.c_str())) hosts.Override(row, value);
    }
}

}  // namespace veltro::platform
