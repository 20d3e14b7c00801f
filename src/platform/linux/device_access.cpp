#include "platform/linux/device_access.h"

#include "device/hid_io.h"

namespace veltro::platform {

std::string AccessDeniedAdvice() {
    return std::string(
               "The device (USB 0416:b500) is connected, but this user may not open it: without "
               "the udev rule ") +
           kUdevRuleFile +
           " its hidraw node belongs to root alone.\n"
           "Install the rule, reload udev, then unplug the device and plug it in again:\n"
           "  echo '" +
           kUdevRule + "' | sudo tee /etc/udev/rules.d/" + kUdevRuleFile +
           "\n"
           "  sudo udevadm control --reload && sudo udevadm trigger\n"
           "(The Debian package installs the rule itself.)";
}

std::string DescribeMissingDevice(HidBackend& backend) {
    bool present = false;
    for (const HidInterfaceInfo& info : backend.Enumerate()) {
        if (!IsDeviceInterface(info)) continue;
        present = true;
        HidOpenError error = HidOpenError::None;
        if (!backend.Open(info.path, &error) && error == HidOpenError::AccessDenied) {
            return AccessDeniedAdvice();
        }
    }
    if (!present) return "No device (USB 0416:b500) is connected.";
    return "The device (USB 0416:b500) is connected but cannot be opened.";
}

}  // namespace veltro::platform
