/*
 * Builds the message shown when the device is connected but its hidraw node cannot be opened by
 * this user, with the udev rule and the commands to install it, and checks read-write access to a
 * node.
 */
#include "platform/device_access.h"

#include <unistd.h>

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

bool UserMayOpen(const std::string& node) {
    // access() tests with the process's real user and group IDs; a node that is readable but not
    // writable gives false.
    return ::access(node.c_str(), R_OK | W_OK) == 0;
}

}  // namespace veltro::platform
