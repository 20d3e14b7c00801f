#pragma once

#include <string>

#include "device/device_monitor.h"
#include "device/hid_backend.h"
#include "sim/sim_state.h"
#include "sim/simulated_device.h"

namespace veltro::sim {

inline constexpr const char* kSimDevicePath = "sim://hid/vid_0416&pid_b500";

// Puts the simulated device behind the HID port, exactly where hidapi sits for real hardware.
class SimHidBackend : public HidBackend {
  public:
    explicit SimHidBackend(SimulatedDevice& device) : device(device) {}
    // The device of a state folder, which an open claims for this program (one program at a
    // time per folder, as per device).
    explicit SimHidBackend(SimStateFolder& folder);
    std::vector<HidInterfaceInfo> Enumerate() override;
    std::unique_ptr<HidConnection> Open(const std::string& path, HidOpenError* error) override;

  private:
    SimulatedDevice& device;
    SimStateFolder* folder = nullptr;
    std::string folderName;  // the state folder's canonical path: the device's own name
};

// The plug or unplug event the system would report for the simulated device.
DeviceEvent SimulatedHidEvent(bool arrival);

}  // namespace veltro::sim
