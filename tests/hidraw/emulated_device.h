#pragma once

// What the emulated device tells the host about itself: its sysfs entries and the answers of its
// hidraw node to the host's ioctls.

#include <cstdint>
#include <string>
#include <vector>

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

// Where one emulated hidraw node sits, and what its HID interface declares. The default is the
// device's link interface at the paths above, node /dev/hidraw0.
struct NodeLayout {
    std::string usbDevice = kUsbDevicePath;  // sysfs paths, as above
    std::string usbInterface = kUsbInterfacePath;
    std::string hidDevice = kHidDevicePath;
    std::string hidraw = kHidrawPath;
    std::string node = "/dev/hidraw0";
    int minor = 0;
    int interfaceNumber = 0;
    std::vector<std::uint8_t> reportDescriptor = LinkReportDescriptor();
    // A further interface of a USB device that another node's record has added already.
    bool sharesUsbDevice = false;
    // The USB device's serial number; empty: the device reports none.
    std::string serial = "0001";

    // 64-byte input and output reports without report IDs, the shape the link assumes.
    static std::vector<std::uint8_t> LinkReportDescriptor();
};

// The device's other interfaces and other devices, each with a node of its own:
// a keyboard interface of the same device (numbered reports; interface 0, /dev/hidraw0, so that
// it is listed before the link interface of SecondInterface, interface 1, /dev/hidraw1), and a
// second device of the same IDs on another port (/dev/hidraw1), serial number 0002.
NodeLayout KeyboardInterfaceLayout();
NodeLayout SecondInterfaceLayout();
NodeLayout SecondDeviceLayout();

// The node's devices in umockdev's record format, parents first, so that the hidraw node's "add"
// comes when everything it points to is there.
std::string DeviceRecord(const NodeLayout& layout = {});

// Answers a hidraw ioctl as the kernel would (report descriptor, device info, name, physical
// path), and any other with ENOTTY. Without these the backend takes the node for no hidraw.
void AnswerHidrawIoctl(UMockdevIoctlClient* client, const NodeLayout& layout = {});

}  // namespace veltro::test
