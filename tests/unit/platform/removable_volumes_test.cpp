// The decisions of the Windows eject, made on what the system tells; they run on Linux and,
// cross-built, under wine.
#include "platform/removable_volumes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace veltro::platform {
namespace {

constexpr std::uint16_t kVid = 0x0416;
constexpr std::uint16_t kPid = 0xB500;

// A descriptor of size bytes whose vendor offset is offset and which holds text there.
std::vector<unsigned char> Descriptor(std::size_t size, std::uint32_t offset,
                                      const std::string& text) {
    // Bytes 12 to 15 hold the offset, least significant byte first, so offset 40 gives 28 00 00
    // 00. The text is copied only where it fits: size 44 with offset 40 keeps four characters, and
    // an offset at or past size copies nothing.
    std::vector<unsigned char> bytes(size, 0);
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<unsigned char>(offset >> (8 * i));
    if (offset < size)
        std::memcpy(&bytes[offset], text.data(), std::min(text.size(), size - offset));
    return bytes;
}

// An offset of 0, an offset at or beyond the returned bytes, or a descriptor too short for the
// offset field each give an empty vendor. Otherwise the text from the offset to the end of the
// bytes comes back unchanged, trailing blank included.
TEST(DescriptorVendor, ReadsTheStringAtTheOffsetWithinTheReturnedBytes) {
    const struct {
        const char* what;
        std::vector<unsigned char> descriptor;
        std::string vendor;
    } cases[] = {
        {"blank-padded", Descriptor(64, 40, "teluvix "), "teluvix "},
        {"offset 0: no vendor", Descriptor(64, 0, "teluvix"), ""},
        {"offset past the returned bytes", Descriptor(64, 64, "teluvix"), ""},
        {"offset far past", Descriptor(64, 0xFFFFFFF0u, "teluvix"), ""},
        {"runs to the end of what was returned", Descriptor(44, 40, "teluvix"), "telu"},
        {"shorter than the offset field", std::vector<unsigned char>(15, 0), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DescriptorVendor(c.descriptor), c.vendor) << c.what;
}

TEST(UsbDeviceOf, TakesTheNearestUsbDeviceAboveTheDiskNotAnInterface) {
    const std::string composite = "USB\\VID_0416&PID_B500\\0123456789";
    // The list runs from the disk up toward the root. The interface entry with MI_ is passed over,
    // and the first plain USB entry is taken rather than the hub above it.
    EXPECT_EQ(UsbDeviceOf({"USBSTOR\\DISK&VEN_TELUVIX&PROD_DISK\\7&1",
                           "USB\\VID_0416&PID_B500&MI_01\\6&2", composite, "USB\\ROOT_HUB30\\5&3",
                           "PCI\\VEN_8086&DEV_A36D\\3&4", "HTREE\\ROOT\\0"}),
              composite);
    // A disk that is the USB device itself (no interfaces).
    EXPECT_EQ(UsbDeviceOf({"USBSTOR\\DISK\\1", "usb\\vid_1234&pid_5678\\abc"}),
              "usb\\vid_1234&pid_5678\\abc");
    // With no USB entry anywhere in the chain, the answer is empty.
    EXPECT_EQ(UsbDeviceOf({"SCSI\\DISK&VEN_TELUVIX\\1", "PCI\\VEN_1\\2", "HTREE\\ROOT\\0"}), "");
    EXPECT_EQ(UsbDeviceOf({}), "");
}

TEST(DisksOfVolumes, OneDiskPerNumberInScanOrderFromRemovableVolumesOnly) {
    EXPECT_EQ(ScannedLetters(), "ZYXWVUTSRQPONMLKJIHGFEDC");
    // Z and C are not removable and F has no disk number, so only G, E and D count. G and D share
    // disk 3, which comes first because G is met first in scan order.
    const std::vector<VolumeFacts> volumes = {
        {'Z', false, 0, "fixed", ""},
        {'G', true, 3, "teluvix ", "USB\\VID_0416&PID_B500\\1"},
        {'F', true, std::nullopt, "unknown disk", ""},
        {'E', true, 2, "other", ""},
        {'D', true, 3, "teluvix ", "USB\\VID_0416&PID_B500\\1"},
        {'C', false, 0, "fixed", ""},
    };
    const std::vector<RemovableDisk> disks = DisksOfVolumes(volumes);
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].id, "PhysicalDrive3");
    EXPECT_EQ(disks[0].vendorRaw, "teluvix ");
    EXPECT_EQ(disks[1].id, "PhysicalDrive2");
    EXPECT_EQ(LettersOfDisk(volumes, 3), "GD");
    EXPECT_EQ(LettersOfDisk(volumes, 0), "") << "fixed volumes are never the device's";
    EXPECT_EQ(DiskNumberOf(disks[0].id), 3u);
    // Only the exact prefix followed by decimal digits gives a number; a sign, trailing text,
    // other letter case, a bare prefix or a too-large value gives nullopt.
    for (const char* id : {"PhysicalDrive", "PhysicalDrive-1", "PhysicalDrive2x", "physicaldrive2",
                           "sdb", "PhysicalDrive99999999999"}) {
        EXPECT_EQ(DiskNumberOf(id), std::nullopt) << id;
    }
}

TEST(IsDevicesDisk, TheVendorAndWhereItIsKnownTheDevicesOwnUsbDevice) {
    // The USB parent of the device's HID interface, whose product ID differs from kPid. A disk on
    // this parent still counts as the device's.
    const std::vector<std::string> hidParents = {"USB\\VID_0416&PID_B501\\SERIAL"};
    const struct {
        const char* what;
        RemovableDisk disk;
        bool devices;
    } cases[] = {
        {"vendor, no USB device known", {"PhysicalDrive2", "teluvix ", ""}, true},
        {"vendor in hexadecimal digits", {"PhysicalDrive2", "74656c75766978", ""}, true},
        {"vendor, on the device's IDs",
         {"PhysicalDrive2", "TeLuViX", "USB\\VID_0416&PID_B500\\1"},
         true},
        {"vendor, on the device's IDs in small letters",
         {"PhysicalDrive2", "teluvix", "usb\\vid_0416&pid_b500\\1"},
         true},
        {"vendor, on the USB device of the device's HID interface",
         {"PhysicalDrive2", "teluvix", "usb\\vid_0416&pid_b501\\serial"},
         true},
        {"vendor, on another USB device",
         {"PhysicalDrive2", "teluvix", "USB\\VID_0781&PID_5567\\1"},
         false},
        {"another vendor on the device's IDs",
         {"PhysicalDrive2", "SanDisk", "USB\\VID_0416&PID_B500\\1"},
         false},
        {"a longer name", {"PhysicalDrive2", "teluvixx", ""}, false},
    };
    // The vendor must match whole, regardless of letter case, or be given in hexadecimal digits.
    // When a USB device is known, it must also name kVid and kPid or be one of hidParents,
    // compared without regard to case.
    for (const auto& c : cases) {
        EXPECT_EQ(IsDevicesDisk(c.disk, hidParents, kVid, kPid), c.devices) << c.what;
    }
    EXPECT_TRUE(NamesIds("HID\\VID_0416&PID_B500&MI_00\\7&1", kVid, kPid));
    EXPECT_TRUE(NamesIds("USB\\VID_0416&PID_B500\\1", kVid, kPid));
    // The product field must end after its four digits, so a fifth digit fails the match.
    EXPECT_FALSE(NamesIds("HID\\VID_0416&PID_B5001\\7&1", kVid, kPid));
    EXPECT_FALSE(NamesIds("HID\\VID_0416&PID_B501\\7&1", kVid, kPid));
}

}  // namespace
}  // namespace veltro::platform
