/*
 * Reports the hidapi runtime version string, or "unknown" when the library gives none.
 */
#include "platform/linux/hidapi_version.h"

#include <hidapi/hidapi.h>

namespace veltro::platform {

std::string HidapiRuntimeVersion() {
    const char* version = hid_version_str();
    return version ? version : "unknown";
}

}  // namespace veltro::platform
