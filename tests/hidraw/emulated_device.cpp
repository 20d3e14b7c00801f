#include "hidraw/emulated_device.h"

#include <linux/hidraw.h>
#include <linux/input.h>
#include <umockdev.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "device/hid_transport.h"

namespace veltro::test {

namespace {

// One vendor-defined collection with a 64-byte input and a 64-byte output report and no report
// IDs, the shape the link assumes.
constexpr std::array<std::uint8_t, 28> kLinkReportDescriptor{
    0x06, 0x00, 0xFF,  // usage page (vendor 0xFF00)
    0x09, 0x01,        // usage 1
    0xA1, 0x01,        // collection (application)
    0x15, 0x00,        //   logical minimum 0
    0x26, 0xFF, 0x00,  //   logical maximum 255
    0x75, 0x08,        //   report size 8
    0x95, 0x40,        //   report count 64
    0x09, 0x01,        //   usage 1
    0x81, 0x02,        //   input (data, variable, absolute)
    0x95, 0x40,        //   report count 64
    0x09, 0x01,        //   usage 1
    0x91, 0x02,        //   output (data, variable, absolute)
    0xC0,              // end collection
};

// A boot keyboard whose reports carry ID 1: an 8-byte input report and a 1-byte output report.
constexpr std::array<std::uint8_t, 67> kKeyboardReportDescriptor{
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,  // generic desktop, keyboard, collection (application)
    0x85, 0x01,                          //   report ID 1
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,  //   modifier keys: usages
    0x15, 0x00, 0x25, 0x01,              //   logical 0 to 1
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  //   eight bits of input
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,  //   a reserved byte of input
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08,  //   five LEDs
    0x19, 0x01, 0x29, 0x05, 0x91, 0x02,  //   as five bits of output
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,  //   and three bits of padding
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00,  //   six key codes
    0x25, 0x65, 0x05, 0x07, 0x19, 0x00,  //   of 0 to 101
    0x29, 0x65, 0x81, 0x00,              //   as input
    0xC0,                                // end collection
};

constexpr const char* kName = "Veltro emulated HID device";

std::string Hex(const std::uint8_t* bytes, std::size_t length) {
    if (length == 0) return {};
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// The record format wants paths without the leading /sys.
std::string RecordPath(const std::string& sysPath) {
    return sysPath.substr(4);
}

std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::string Decimal(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

// "usb-0000:00:14.0-1/input0": the port of the USB device and the interface on it.
std::string Phys(const NodeLayout& layout) {
    const std::string port = BaseName(layout.usbDevice);
    return "usb-0000:00:14.0-" + port.substr(port.find('-') + 1) + "/input" +
           std::to_string(layout.interfaceNumber);
}

// Copies bytes into the caller's buffer of the ioctl; umockdev hands them back on completion.
bool FillArgument(UMockdevIoctlClient* client, const void* bytes, std::size_t length) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* target = umockdev_ioctl_data_resolve(arg, 0, length, nullptr);
    if (!target) return false;
    std::memcpy(target->data, bytes, length);
    g_object_unref(target);
    return true;
}

void Complete(UMockdevIoctlClient* client, bool filled, long result) {
    if (filled) {
        umockdev_ioctl_client_complete(client, result, 0);
    } else {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
    }
}

void AnswerDescriptor(UMockdevIoctlClient* client, const std::vector<std::uint8_t>& value) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* target =
        umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), nullptr);
    if (!target) return umockdev_ioctl_client_complete(client, -1, EFAULT);
    hidraw_report_descriptor descriptor{};
    std::memcpy(&descriptor, target->data, sizeof descriptor);
    const std::size_t length = std::min<std::size_t>(descriptor.size, value.size());
    std::copy_n(value.begin(), length, descriptor.value);
    std::memcpy(target->data, &descriptor, sizeof descriptor);
    g_object_unref(target);
    umockdev_ioctl_client_complete(client, 0, 0);
}

void AnswerString(UMockdevIoctlClient* client, const char* text, unsigned long room) {
    const std::size_t length = std::min<std::size_t>(std::strlen(text) + 1, room);
    std::string bytes(text);
    bytes.resize(room, '\0');
    Complete(client, FillArgument(client, bytes.data(), room), static_cast<long>(length));
}

}  // namespace

std::vector<std::uint8_t> NodeLayout::LinkReportDescriptor() {
    return {kLinkReportDescriptor.begin(), kLinkReportDescriptor.end()};
}

NodeLayout KeyboardInterfaceLayout() {
    NodeLayout layout;
    layout.reportDescriptor.assign(kKeyboardReportDescriptor.begin(),
                                   kKeyboardReportDescriptor.end());
    return layout;
}

NodeLayout SecondInterfaceLayout() {
    NodeLayout layout;
    layout.usbInterface = std::string(kUsbDevicePath) + "/1-1:1.1";
    layout.hidDevice = layout.usbInterface + "/0003:0416:B500.0002";
    layout.hidraw = layout.hidDevice + "/hidraw/hidraw1";
    layout.node = "/dev/hidraw1";
    layout.minor = 1;
    layout.interfaceNumber = 1;
    layout.sharesUsbDevice = true;
    return layout;
}

NodeLayout SecondDeviceLayout() {
    NodeLayout layout;
    layout.usbDevice = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    layout.usbInterface = layout.usbDevice + "/1-2:1.0";
    layout.hidDevice = layout.usbInterface + "/0003:0416:B500.0003";
    layout.hidraw = layout.hidDevice + "/hidraw/hidraw1";
    layout.node = "/dev/hidraw1";
    layout.minor = 1;
    layout.serial = "0002";
    return layout;
}

std::string DeviceRecord(const NodeLayout& layout) {
    const std::string port = BaseName(layout.usbDevice);
    const int devnum = port == "1-1" ? 2 : 3;
    // The kernel leaves out the attribute of a device that has no serial number, and HID_UNIQ
    // stays empty.
    const std::string serial = layout.serial.empty() ? "" : "A: serial=" + layout.serial + "\n";
    const std::string minor = std::to_string(layout.minor);
    std::string record;
    if (!layout.sharesUsbDevice) {
        record += "P: " + RecordPath(layout.usbDevice) +
                  "\n"
                  "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: PRODUCT=416/b500/100\n"
                  "E: BUSNUM=001\nE: DEVNUM=" +
                  Decimal(devnum, 3) +
                  "\n"
                  "A: idVendor=0416\nA: idProduct=b500\nA: bcdDevice=0100\n"
                  "A: manufacturer=Veltro\nA: product=Emulated HID device\n" +
                  serial + "A: busnum=1\nA: devnum=" + std::to_string(devnum) + "\nA: speed=12\n\n";
    }
    record += "P: " + RecordPath(layout.usbInterface) +
              "\n"
              "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: INTERFACE=3/0/0\n"
              "A: bInterfaceNumber=" +
              Decimal(layout.interfaceNumber, 2) +
              "\nA: bInterfaceClass=03\n"
              "\n";
    record += "P: " + RecordPath(layout.hidDevice) +
              "\n"
              "E: SUBSYSTEM=hid\nE: HID_ID=0003:00000416:0000B500\nE: HID_NAME=" +
              kName + "\nE: HID_PHYS=" + Phys(layout) + "\nE: HID_UNIQ=" + layout.serial +
              "\nE: MODALIAS=hid:b0003g0001v00000416p0000B500\n"
              "H: report_descriptor=" +
              Hex(layout.reportDescriptor.data(), layout.reportDescriptor.size()) + "\n\n";
    record += "P: " + RecordPath(layout.hidraw) +
              "\n"
              "E: SUBSYSTEM=hidraw\nE: DEVNAME=" +
              layout.node + "\nE: MAJOR=243\nE: MINOR=" + minor + "\nA: dev=243:" + minor +
              "\n"
              // hidapi finds the report descriptor and the HID IDs through this link, which
              // umockdev does not make by itself.
              "L: device=../../../" +
              BaseName(layout.hidDevice) + "\n";
    return record;
}

void AnswerHidrawIoctl(UMockdevIoctlClient* client, const NodeLayout& layout) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    if (request == HIDIOCGRDESCSIZE) {
        const int size = static_cast<int>(layout.reportDescriptor.size());
        return Complete(client, FillArgument(client, &size, sizeof size), 0);
    }
    if (request == HIDIOCGRDESC) return AnswerDescriptor(client, layout.reportDescriptor);
    if (request == HIDIOCGRAWINFO) {
        hidraw_devinfo info{};
        info.bustype = BUS_USB;
        info.vendor = static_cast<__s16>(kVendorId);
        info.product = static_cast<__s16>(kProductId);
        return Complete(client, FillArgument(client, &info, sizeof info), 0);
    }
    // The string queries carry the caller's buffer size in the request.
    if (_IOC_TYPE(request) == 'H' && _IOC_DIR(request) == _IOC_READ) {
        if (_IOC_NR(request) == _IOC_NR(HIDIOCGRAWNAME(0))) {
            return AnswerString(client, kName, _IOC_SIZE(request));
        }
        if (_IOC_NR(request) == _IOC_NR(HIDIOCGRAWPHYS(0))) {
            return AnswerString(client, Phys(layout).c_str(), _IOC_SIZE(request));
        }
    }
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
}

}  // namespace veltro::test
