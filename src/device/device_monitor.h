#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/hid_io.h"

namespace veltro {

// One plug or unplug event, in the terms the window's device-change handler uses.
struct DeviceEvent {
    bool arrival = false;
    ClassGuid classGuid;  // one of kDeviceClassTable
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// The port that follows plugging. Start() hands every event to onEvent; an implementation that
// watches on its own thread says so, and its owner marshals to the window's thread.
class DeviceMonitor {
  public:
    using Callback = std::function<void(const DeviceEvent&)>;
    virtual ~DeviceMonitor() = default;
    virtual bool Start(Callback onEvent) = 0;
    virtual void Stop() = 0;
};

}  // namespace veltro
