#pragma once

#include "device/hid_backend.h"
#include "sim/simulated_device.h"

namespace veltro::sim {

inline constexpr const char* kSimDevicePath = "sim://hid/vid_0416&pid_b500";

// Puts the simulated device behind the HID port, exactly where hidapi sits for real hardware.
class SimHidBackend : public HidBackend {
  public:
    explicit SimHidBackend(SimulatedDevice& device) : device(device) {}
    std::vector<HidInterfaceInfo> Enumerate() override;
    std::unique_ptr<HidConnection> Open(const std::string& path, HidOpenError* error) override;

  private:
    SimulatedDevice& device;
};

}  // namespace veltro::sim
