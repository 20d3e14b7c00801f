#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_backends.h"

namespace veltro::platform {

struct SysfsDiskOptions {
    // Where sysfs is mounted; tests point it at a tree of their own.
    std::string sysfsRoot = "/sys";
    // The bus udisks2 serves on; empty for the system bus.
    std::string busAddress;
    // Bounds of a look-up (connecting, reading a property) and of an action (unmount, eject),
    // which may wait for the disk to flush.
    int queryTimeoutMs = 2000;
    int actionTimeoutMs = 10000;
};

// Removable disks from /sys/block, ejected through udisks2 on D-Bus. A disk's ID is its kernel
// name (sdb).
class SysfsDiskSystem : public SystemDisks {
  public:
    explicit SysfsDiskSystem(SysfsDiskOptions options = {});

    // Every disk under block/ whose removable flag is 1 and whose device names a vendor, sorted
    // by name. The vendor string is kept as the device reports it, blank padding included; the
    // USB device is the sysfs folder of the nearest USB device above the disk, if there is one.
    std::vector<RemovableDisk> RemovableDisks() override;
    // Unmounts the file systems of the disk and of its partitions, then ejects the medium. A
    // drive is never powered off: that would take the whole USB device away, the device's HID
    // interface with it. Any failure gives false, and nothing more is tried.
    bool Eject(const RemovableDisk& disk) override;

    // The USB devices (as RemovableDisk::usbDevice names them) that carry a hidraw node of a HID
    // device with these IDs.
    std::vector<std::string> UsbDevicesWithHidNode(std::uint16_t vendorId,
                                                   std::uint16_t productId) const override;

    // The disk's partitions as their kernel names, sorted.
    std::vector<std::string> PartitionsOf(const std::string& disk) const;

  private:
    SysfsDiskOptions options;
};

// The object path udisks2 gives a block device: the kernel name with every byte outside
// [A-Za-z0-9] written as _ and two hexadecimal digits.
std::string UdisksBlockObject(const std::string& name);

}  // namespace veltro::platform
