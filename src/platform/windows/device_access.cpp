#include "platform/device_access.h"

namespace veltro::platform {

std::string AccessDeniedAdvice() {
    return "The device (USB 0416:b500) is connected, but Windows refused this user access to "
           "it.";
}

// Windows tells only by opening: the link's own open says why it cannot.
bool UserMayOpen(const std::string&) {
    return true;
}

}  // namespace veltro::platform
