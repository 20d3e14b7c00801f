#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_backends.h"

namespace veltro::platform {

// The removable disks behind the drive letters, ejected through storage control. A disk's ID is
// "PhysicalDrive" and its number; its USB device is the device instance ID of the USB device
// (not one of its interfaces) above the disk, as the configuration manager tells it.
class WindowsDiskSystem : public SystemDisks {
  public:
    // The disks behind the removable volumes from Z down to C, one for each disk, each with the
    // vendor string of its storage device descriptor. A volume whose disk cannot be opened or
    // asked is passed over.
    std::vector<RemovableDisk> RemovableDisks() override;

    // Ejects the medium, never more: only a disk that is still the device's (its vendor, and
    // its USB device where that is known, looked at again now), after each of its volumes has
    // been locked and dismounted, so that nothing written stays in a cache and no program
    // holds a file open on it. A volume that cannot be locked (in use) leaves everything as it
    // was: false.
    bool Eject(const RemovableDisk& disk) override;

    std::vector<std::string> UsbDevicesWithHidNode(std::uint16_t vendorId,
                                                   std::uint16_t productId) const override;
};

}  // namespace veltro::platform
