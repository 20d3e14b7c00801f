#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/disk_system.h"

namespace veltro::platform {

// What the system tells of the volume on one drive letter. The decisions below are made on
// these alone, apart from the calls that learn them.
struct VolumeFacts {
    char letter = 'C';
    bool removable = false;             // the drive type is DRIVE_REMOVABLE
    std::optional<std::uint32_t> disk;  // the disk number of its first extent
    std::string vendorRaw;              // that disk's vendor string, as the descriptor has it
    std::string usbDevice;              // that disk's USB device instance; empty when unknown
};

// The drive letters looked at, in order: Z down to C (A and B are floppy drives).
std::string ScannedLetters();

// The vendor string of a storage device descriptor as returned (returned bytes of it): the
// zero-terminated bytes at VendorIdOffset, the 32-bit little-endian value at byte 12, counted
// from the descriptor's start. Empty when the offset is 0 or lies outside what was returned;
// a string that runs to the end of the returned bytes ends there.
std::string DescriptorVendor(std::span<const unsigned char> descriptor);

// The USB device that a disk belongs to, from the device instance IDs of the disk and of the
// devices above it, nearest first: the first that is a USB device and not one interface of one
// ("USB\VID_0416&PID_B500\SERIAL", never "USB\VID_0416&PID_B500&MI_01\..."). Empty when none is.
std::string UsbDeviceOf(const std::vector<std::string>& ancestry);

// True when a device instance ID names these vendor and product IDs ("VID_0416&PID_B500" in any
// letter case).
bool NamesIds(const std::string& instanceId, std::uint16_t vendorId, std::uint16_t productId);

// The removable disks behind the volumes, one for each disk number, in the order of their first
// letter; the ID is "PhysicalDrive" and the number. Volumes that are not removable or whose disk
// is not known are left out.
std::vector<RemovableDisk> DisksOfVolumes(const std::vector<VolumeFacts>& volumes);

// The letters of the removable volumes on this disk, in scan order.
std::string LettersOfDisk(const std::vector<VolumeFacts>& volumes, std::uint32_t disk);

// The disk number an ID of DisksOfVolumes names; nullopt for any other text.
std::optional<std::uint32_t> DiskNumberOf(const std::string& id);

// True when the disk is the device's to eject: its vendor is the device's (the decoded vendor
// name), and where its USB device is known, that device is the device's own: it carries the
// device's IDs, or the device's HID interface sits on it (hidUsbDevices).
bool IsDevicesDisk(const RemovableDisk& disk, const std::vector<std::string>& hidUsbDevices,
                   std::uint16_t vendorId, std::uint16_t productId);

}  // namespace veltro::platform
