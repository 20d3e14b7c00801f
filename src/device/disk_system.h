#pragma once

#include <string>
#include <vector>

namespace veltro {

// A removable disk as the system lists it: an identifier for the eject call and the raw vendor
// string of its physical device.
struct RemovableDisk {
    std::string id;
    std::string vendorRaw;
    // Where the system can tell, the USB device the disk belongs to (an identifier that is the
    // same for every interface of one USB device); empty when it cannot.
    std::string usbDevice = {};
};

// The port to the system's removable disks.
class DiskSystem {
  public:
    virtual ~DiskSystem() = default;
    // Removable disks in a fixed scan order.
    virtual std::vector<RemovableDisk> RemovableDisks() = 0;
    virtual bool Eject(const RemovableDisk& disk) = 0;
};

// A system without removable disks: the simulated device's, and the command line's outside its
// eject command, which never eject anything.
class NoDiskSystem : public DiskSystem {
  public:
    std::vector<RemovableDisk> RemovableDisks() override { return {}; }
    bool Eject(const RemovableDisk&) override { return false; }
};

}  // namespace veltro
