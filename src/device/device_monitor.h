#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/hid_transport.h"

namespace veltro {

// The kinds of node whose plugging the window follows, named after the subsystems that report
// them: a HID interface of a device, and a block device (the device's removable disk).
enum class DeviceSubsystem { Other, Hidraw, Block };

// One plug or unplug event, as the system reports it.
struct DeviceEvent {
    bool arrival = false;
    DeviceSubsystem subsystem = DeviceSubsystem::Other;
    std::string path;  // the device node, e.g. /dev/hidraw3 or /dev/sdb1
    // From the system's records, not the path: a hidraw node carries no IDs in its name.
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
