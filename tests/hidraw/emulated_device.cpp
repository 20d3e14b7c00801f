#include "hidraw/emulated_device.h"

#include <linux/hidraw.h>
#include <linux/input.h>
#include <umockdev.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "device/hid_io.h"

namespace veltro::test {

namespace {

// One vendor-defined collection with a 64-byte input and a 64-byte output report and no report
// IDs, the shape the link assumes.
constexpr std::array<std::uint8_t, 28> kReportDescriptor{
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

constexpr const char* kName = "Veltro emulated HID device";
constexpr const char* kPhys = "usb-0000:00:14.0-1/input0";

std::string Hex(const std::uint8_t* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// The record format wants paths without the leading /sys.
std::string RecordPath(const char* sysPath) {
    return std::string(sysPath).substr(4);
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

void AnswerDescriptor(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* target =
        umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), nullptr);
    if (!target) return umockdev_ioctl_client_complete(client, -1, EFAULT);
    hidraw_report_descriptor descriptor{};
    std::memcpy(&descriptor, target->data, sizeof descriptor);
    const std::size_t length = std::min<std::size_t>(descriptor.size, kReportDescriptor.size());
    std::copy_n(kReportDescriptor.begin(), length, descriptor.value);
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

std::string DeviceRecord() {
    const std::string usb = RecordPath(kUsbDevicePath);
    const std::string interface = RecordPath(kUsbInterfacePath);
    const std::string hid = RecordPath(kHidDevicePath);
    const std::string hidraw = RecordPath(kHidrawPath);
    return "P: " + usb +
           "\n"
           "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: PRODUCT=416/b500/100\n"
           "E: BUSNUM=001\nE: DEVNUM=002\n"
           "A: idVendor=0416\nA: idProduct=b500\nA: bcdDevice=0100\n"
           "A: manufacturer=Veltro\nA: product=Emulated HID device\nA: serial=0001\n"
           "A: busnum=1\nA: devnum=2\nA: speed=12\n"
           "\n"
           "P: " +
           interface +
           "\n"
           "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: INTERFACE=3/0/0\n"
           "A: bInterfaceNumber=00\nA: bInterfaceClass=03\n"
           "\n"
           "P: " +
           hid +
           "\n"
           "E: SUBSYSTEM=hid\nE: HID_ID=0003:00000416:0000B500\nE: HID_NAME=" + kName +
           "\nE: HID_PHYS=" + kPhys +
           "\nE: HID_UNIQ=0001\nE: MODALIAS=hid:b0003g0001v00000416p0000B500\n"
           "H: report_descriptor=" +
           Hex(kReportDescriptor.data(), kReportDescriptor.size()) +
           "\n"
           "\n"
           "P: " +
           hidraw +
           "\n"
           "E: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw0\nE: MAJOR=243\nE: MINOR=0\n"
           "A: dev=243:0\n"
           // hidapi finds the report descriptor and the HID IDs through this link, which
           // umockdev does not make by itself.
           "L: device=../../../0003:0416:B500.0001\n";
}

void AnswerHidrawIoctl(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    if (request == HIDIOCGRDESCSIZE) {
        const int size = static_cast<int>(kReportDescriptor.size());
        return Complete(client, FillArgument(client, &size, sizeof size), 0);
    }
    if (request == HIDIOCGRDESC) return AnswerDescriptor(client);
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
            return AnswerString(client, kPhys, _IOC_SIZE(request));
        }
    }
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
}

}  // namespace veltro::test
