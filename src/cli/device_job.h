#pragma once

#include <chrono>
#include <functional>

#include "app/device_owner.h"

namespace veltro::cli {

// Runs a command's device work as a job of a device owner, as the window's controller does, and
// waits for it idly: every device wait inside it is bounded, so the job is.
inline void RunDeviceJob(const std::function<void()>& job) {
    DeviceOwner owner;
    owner.Submit(job);
    while (!owner.Drain(std::chrono::seconds(5))) {
    }
}

}  // namespace veltro::cli
