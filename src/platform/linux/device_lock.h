#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/hid_backend.h"

namespace veltro::platform {

// One program at a time per device: a session holds an exclusive advisory lock (flock) on what
// stands for the device (its hidraw node, or a simulated device's state folder) for as long as
// it uses it. Two programs on one device would mix their frames and replies, and two on one
// state folder would overwrite each other's memories. The kernel lets the lock go when the
// descriptor is closed, and so when the program dies.
class DeviceLock {
  public:
    // Takes the lock on path. Fails with InUse (and who holds it, where the system tells),
    // AccessDenied, NotFound or Other. Where the file system keeps no locks the program goes
    // on without one rather than refuse every device.
    static std::optional<DeviceLock> Take(const std::string& path, HidOpenError* error);

    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    ~DeviceLock();

  private:
    explicit DeviceLock(int fd) : fd(fd) {}
    int fd = -1;
};

// The program that holds a flock on the file open at fd: its process from /proc/locks, its name
// from /proc/PID/comm. Empty where they do not tell (another PID namespace, no /proc).
DeviceHolder FindLockHolder(int fd);

// The process of the first FLOCK entry in /proc/locks' text on the file with this device number
// and inode; 0 when there is none.
std::int32_t FlockHolderPid(std::string_view locks, unsigned major, unsigned minor,
                            std::uint64_t inode);

}  // namespace veltro::platform
