#pragma once

#include <cstdint>
#include <string_view>

#include "device/hid_backend.h"
#include "platform/device_lock.h"

namespace veltro::platform {

// The program that holds a flock on the file open at fd: its process from /proc/locks, its name
// from /proc/PID/comm. Empty where they do not tell (another PID namespace, no /proc).
DeviceHolder FindLockHolder(int fd);

// The process of the first FLOCK entry in /proc/locks' text on the file with this device number
// and inode; 0 when there is none.
std::int32_t FlockHolderPid(std::string_view locks, unsigned major, unsigned minor,
                            std::uint64_t inode);

}  // namespace veltro::platform
