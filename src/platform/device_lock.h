#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/hid_backend.h"

namespace veltro::platform {

// One program at a time per device: a session holds an exclusive lock on what stands for the
// device (a hidraw node, or a simulated device's state folder) for as long as it uses it. Two
// programs on one device would mix their frames and replies, and two on one state folder would
// overwrite each other's memories. The system lets the lock go when the program ends, however
// it ends. Linux takes a flock on the node or folder itself; Windows locks a byte of a lock file
// in the folder with LockFileEx.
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
    // The system's handle of the locked file: a descriptor on Linux, a HANDLE on Windows.
    using Handle = std::intptr_t;
    static constexpr Handle kNoHandle = -1;
    explicit DeviceLock(Handle handle) : handle(handle) {}
    void Release();
    Handle handle = kNoHandle;
};

}  // namespace veltro::platform
