#pragma once

#include <memory>
#include <string>

#include "cli/cli_options.h"
#include "device/hid_backend.h"
#include "sim/sim_state.h"

namespace veltro::cli {

// The device a command talks to: the simulated one of --sim DIR (saved back when the session
// ends) or real hardware through hidapi. With -v every report is traced on stderr.
class DeviceSession {
  public:
    static std::unique_ptr<DeviceSession> Create(const CliOptions& options, std::string* error);
    ~DeviceSession();
    HidBackend& Backend() { return *backend; }
    sim::SimStateFolder* Simulation() { return simulation.get(); }
    // Explains why no device could be opened, for the final message.
    std::string NoDeviceText() const;

  private:
    DeviceSession() = default;
    std::unique_ptr<sim::SimStateFolder> simulation;
    std::unique_ptr<HidBackend> device;
    std::unique_ptr<HidBackend> tracer;
    HidBackend* backend = nullptr;
};

}  // namespace veltro::cli
