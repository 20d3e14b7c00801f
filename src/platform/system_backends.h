#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/program_version.h"
#include "device/disk_system.h"
#include "device/hid_backend.h"
#include "update/archiver_host.h"

namespace veltro::platform {

// What the command line asks of the system beyond the simulated device. A build that does not
// have one yet says so: the commands that need it refuse with that text rather than fail later.
enum class SystemService {
    DiskEject,  // the device's USB disk ejected
    Network,    // the version check and the package download (HTTP and the archivers)
};

// Empty when this build has the service, else why not, whole.
std::string MissingService(SystemService service);

// Removable disks as the system shows them, with what the eject command tells beside them.
class SystemDisks : public DiskSystem {
  public:
    // The USB devices (as RemovableDisk::usbDevice names them) that also carry a HID interface
    // with these IDs, where the system tells.
    virtual std::vector<std::string> UsbDevicesWithHidNode(std::uint16_t vendorId,
                                                           std::uint16_t productId) const = 0;
};

// The real devices: hidapi on Linux, the HID class on Windows.
std::unique_ptr<HidBackend> MakeHidBackend();
// Each is null where MissingService says the service is missing.
std::unique_ptr<SystemDisks> MakeSystemDisks();
std::unique_ptr<ArchiverHost> MakeArchiverHost();

// The libraries the program runs with, as loaded, which may be newer than those built against.
std::vector<LibraryVersion> RuntimeLibraries();

}  // namespace veltro::platform
