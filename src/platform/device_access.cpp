/*
 * Builds the command line's messages for a device that could not be used. DescribeMissingDevice
 * walks the backend's list, narrowed to the chosen node when one is given, and opens each link
 * interface once more. The first open that fails as access denied or in use returns
 * AccessDeniedAdvice or InUseText. Otherwise the flags present and link choose among fixed
 * messages.
 */
#include "platform/device_access.h"

#include "device/hid_transport.h"

namespace veltro::platform {

std::string InUseText(const DeviceHolder& holder) {
    std::string named;
    if (holder.pid > 0) {
        const std::string pid = "pid " + std::to_string(holder.pid);
        // For example, pid 42 with program "x" gives ": x (pid 42)", and pid 42 with no program
        // gives ": pid 42". A pid of 0 or less adds no name.
        named = ": " + (holder.program.empty() ? pid : holder.program + " (" + pid + ")");
    }
    return "The device (USB 0416:b500) is in use by another program" + named +
           ".\nOne program at a time may use it: close that one or wait for it to end.";
}

std::string DescribeMissingDevice(HidBackend& backend, const std::string& chosen) {
    bool present = false;
    bool link = false;
    for (const HidInterfaceInfo& info : backend.Enumerate()) {
        if (!IsDeviceInterface(info) || (!chosen.empty() && info.path != chosen)) continue;
        present = true;
        if (!IsLinkInterface(info)) continue;
        link = true;
        HidOpenError error;
        // An open that succeeds moves on to the next interface. When every link interface opens,
        // the last message is returned.
        if (backend.Open(info.path, &error)) continue;
        if (error.kind == HidOpenErrorKind::AccessDenied) return AccessDeniedAdvice();
        if (error.kind == HidOpenErrorKind::InUse) return InUseText(error.holder);
    }
    if (!present && !chosen.empty()) {
        return "No device (USB 0416:b500) is connected at " + chosen + ".";
    }
    if (!present) return "No device (USB 0416:b500) is connected.";
    if (!link && !chosen.empty()) {
        return chosen +
               " is an interface of the device (USB 0416:b500), but not the one it is updated "
               "through (64-byte reports without report IDs); 'veltro-cli devices' lists that one.";
    }
    if (!link) {
        return "The device (USB 0416:b500) is connected, but none of its HID interfaces declares "
               "the 64-byte reports without report IDs that it is updated through.";
    }
    return "The device (USB 0416:b500) is connected but cannot be opened.";
}

}  // namespace veltro::platform
