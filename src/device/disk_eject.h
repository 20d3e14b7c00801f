#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "device/disk_system.h"

namespace veltro {

inline constexpr const char* kDiskVendorName = "teluvix";
inline constexpr std::size_t kDescriptorNameBuffer = 104;

// Turns a descriptor's vendor string into a trimmed name: hexadecimal digit pairs first, plain
// text when that fails.
std::string DecodeDescriptorString(const std::string& source);

// Ejects every removable disk whose vendor is the device's; failures skip to the next disk.
// Returns the IDs of the disks it asked to eject.
std::vector<std::string> EjectDisksOfDevice(DiskSystem& disks);

}  // namespace veltro
