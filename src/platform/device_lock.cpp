/*
 * A move hands over the handle and leaves the source at kNoHandle, so only one object releases a
 * given lock. Move assignment first releases the lock already held.
 */
#include "platform/device_lock.h"

#include <utility>

namespace veltro::platform {

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : handle(std::exchange(other.handle, kNoHandle)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        Release();
        handle = std::exchange(other.handle, kNoHandle);
    }
    return *this;
}

DeviceLock::~DeviceLock() {
    Release();
}

}  // namespace veltro::platform
