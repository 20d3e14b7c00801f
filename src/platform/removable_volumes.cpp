/*
 * Turns facts already gathered about drive letters into decisions, with no system calls. Removable
 * volumes are grouped by disk number into PhysicalDrive IDs that DiskNumberOf reads back.
 * IsDevicesDisk checks a disk's decoded vendor, then its USB device's IDs or the USB devices known
 * to carry its HID interface. Descriptor and instance-ID parsing work on bytes and text alone.
 */
#include "platform/removable_volumes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "device/ascii_text.h"
#include "device/disk_eject.h"

namespace veltro::platform {
namespace {

constexpr std::size_t kVendorOffsetAt = 12;
constexpr std::string_view kDiskPrefix = "PhysicalDrive";

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::string ScannedLetters() {
    std::string letters;
    for (char letter = 'Z'; letter >= 'C'; --letter) letters.push_back(letter);
    return letters;
}

std::string DescriptorVendor(std::span<const unsigned char> descriptor) {
    if (descriptor.size() < kVendorOffsetAt + 4) return {};
    // Little-endian: bytes 12 to 15 holding 20 00 00 00 give offset 32.
    const std::uint32_t offset = descriptor[kVendorOffsetAt] |
                                 (std::uint32_t{descriptor[kVendorOffsetAt + 1]} << 8) |
                                 (std::uint32_t{descriptor[kVendorOffsetAt + 2]} << 16) |
                                 (std::uint32_t{descriptor[kVendorOffsetAt + 3]} << 24);
    // Offset 0 means no vendor string; one at or past size lies outside the returned bytes.
    if (offset == 0 || offset >= descriptor.size()) return {};
    const auto begin = descriptor.begin() + offset;
    const auto end = std::find(begin, descriptor.end(), 0);
    return std::string(begin, end);
}

std::string UsbDeviceOf(const std::vector<std::string>& ancestry) {
    for (const std::string& id : ancestry) {
        if (!StartsWithIgnoringCase(id, "USB\\")) continue;
        // Lowercased so that both "&MI_" and "&mi_" mark one interface of a composite device,
        // which is skipped for the device further up the ancestry.
        if (LowerAscii(id).find("&mi_") != std::string::npos) continue;
        return id;
    }
    return {};
}

bool NamesIds(const std::string& instanceId, std::uint16_t vendorId, std::uint16_t productId) {
    char ids[24];
    // %04x gives lowercase hex to match the lowered ID: 0x0416 and 0xB500 make
    // "vid_0416&pid_b500", 17 characters, within the buffer.
    std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", vendorId, productId);
    const std::string lower = LowerAscii(instanceId);
    const std::size_t at = lower.find(ids);
    if (at == std::string::npos) return false;
    // "PID_B5001" is another product.
    const std::size_t after = at + std::strlen(ids);
    // The match must end the ID or be followed by '&' or '\': "...pid_b500\serial" passes,
    // "...pid_b5001" does not.
    return after == lower.size() || lower[after] == '&' || lower[after] == '\\';
}

std::vector<RemovableDisk> DisksOfVolumes(const std::vector<VolumeFacts>& volumes) {
    std::vector<RemovableDisk> disks;
    std::vector<std::uint32_t> seen;
    for (const VolumeFacts& volume : volumes) {
        if (!volume.removable || !volume.disk) continue;
        // Disk numbers already seen are skipped, so a disk with several letters yields one entry,
        // carrying the vendor and USB device of its first volume.
        if (std::find(seen.begin(), seen.end(), *volume.disk) != seen.end()) continue;
        seen.push_back(*volume.disk);
        disks.push_back({std::string(kDiskPrefix) + std::to_string(*volume.disk), volume.vendorRaw,
                         volume.usbDevice});
    }
    return disks;
}

std::string LettersOfDisk(const std::vector<VolumeFacts>& volumes, std::uint32_t disk) {
    std::string letters;
    for (const VolumeFacts& volume : volumes) {
        if (volume.removable && volume.disk == disk) letters.push_back(volume.letter);
    }
    return letters;
}

std::optional<std::uint32_t> DiskNumberOf(const std::string& id) {
    // The prefix alone has no number; from_chars below must also consume every remaining
    // character, so "PhysicalDrive2x" is refused.
    if (!id.starts_with(kDiskPrefix) || id.size() == kDiskPrefix.size()) return std::nullopt;
    std::uint32_t number = 0;
    const char* end = id.data() + id.size();
    const auto [stop, failure] = std::from_chars(id.data() + kDiskPrefix.size(), end, number);
    if (failure != std::errc() || stop != end) return std::nullopt;
    return number;
}

bool IsDevicesDisk(const RemovableDisk& disk, const std::vector<std::string>& hidUsbDevices,
                   std::uint16_t vendorId, std::uint16_t productId) {
    if (!EqualsIgnoringCase(DecodeDescriptorString(disk.vendorRaw), kDiskVendorName)) return false;
    // With the USB device unknown, the vendor alone decides.
    if (disk.usbDevice.empty()) return true;
    if (NamesIds(disk.usbDevice, vendorId, productId)) return true;
    return std::any_of(hidUsbDevices.begin(), hidUsbDevices.end(), [&](const std::string& usb) {
        return EqualsIgnoringCase(usb, disk.usbDevice);
    });
}

}  // namespace veltro::platform
