#pragma once

// What the emulated device tells the host about itself: its sysfs entries and the answers of its
// hidraw node to the host's ioctls.

#include <cstdint>
#include <string>

using UMockdevIoctlClient = struct _UMockdevIoctlClient;

namespace veltro::test {

// sysfs paths of the device's parts, innermost last.
inline constexpr const char* kUsbDevicePath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
inline constexpr const char* kUsbInterfacePath =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0";
inline constexpr const char* kHidDevicePath =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/0003:0416:B500.0001";
inline constexpr const char* kHidrawPath =
    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/0003:0416:B500.0001/hidraw/hidraw0";

// The four devices in umockdev's record format, parents first, so that the hidraw node's "add"
// comes when everything it points to is there.
std::string DeviceRecord();

// Answers a hidraw ioctl as the kernel would (report descriptor, device info, name, physical
// path), and any other with ENOTTY. Without these the backend takes the node for no hidraw.
void AnswerHidrawIoctl(UMockdevIoctlClient* client);

}  // namespace veltro::test
