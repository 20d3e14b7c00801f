#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "device/hid_backend.h"
#include "platform/device_lock.h"
#include "sim/simulated_device.h"

namespace veltro::sim {

// The state folder of a simulated device: device.json (firmware, capacity, timing, faults),
// param.bin and data.bin (the two memories). Missing files mean a device fresh from the factory.
class SimStateFolder {
  public:
    static std::unique_ptr<SimStateFolder> Open(const std::filesystem::path& dir,
                                                std::string* error);
    SimulatedDevice& Device() { return *device; }
    // Takes the folder for this program until the folder object goes (its last Save included):
    // the simulated device's lock, taken when its link is opened. Fails with InUse, naming the
    // program that holds it, while another one does.
    HidOpenError Claim();
    // Writes back what changed since the folder was read or last saved (a memory that was not
    // on disk counts as changed); each file is replaced atomically. Writes nothing while another
    // program holds the folder.
    bool Save(std::string* error);
    const std::filesystem::path& Dir() const { return dir; }

  private:
    SimStateFolder(std::filesystem::path dir, std::unique_ptr<SimulatedDevice> device)
        : dir(std::move(dir)), device(std::move(device)) {}
    std::filesystem::path dir;
    std::unique_ptr<SimulatedDevice> device;
    std::string savedConfig;  // device.json as it is on disk
    // The device's change count of each memory when it matched its file; ~0 for no file.
    std::array<std::uint64_t, 2> savedChanges{~std::uint64_t{0}, ~std::uint64_t{0}};
    std::optional<platform::DeviceLock> lock;
};

// The JSON form of a configuration, as device.json holds it.
std::string SimConfigToJson(const SimConfig& config);
bool SimConfigFromJson(const std::string& text, SimConfig* config, std::string* error);

}  // namespace veltro::sim
