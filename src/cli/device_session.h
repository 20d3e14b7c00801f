#pragma once

#include <memory>
#include <string>

#include "cli/cli_options.h"
#include "device/hid_backend.h"
#include "sim/capture_recorder.h"
#include "sim/capture_replay.h"
#include "sim/sim_state.h"

namespace veltro::cli {

// The device a command talks to: the simulated one of --sim DIR (saved back when the session
// ends), a capture played back (--replay FILE) or real hardware through hidapi. --record FILE
// keeps what crosses the link; with -v every report is traced on stderr.
class DeviceSession {
  public:
    static std::unique_ptr<DeviceSession> Create(const CliOptions& options, std::string* error);
    ~DeviceSession();
    HidBackend& Backend() { return *backend; }
    sim::SimStateFolder* Simulation() { return simulation.get(); }
    // The bound of every report wait on the device (VELTRO_HID_WAIT_MS or the build's).
    int HidWaitMs() const { return hidWaitMs; }
    // Explains why no device could be opened, for the final message.
    // Why no device could be used, whole: it needs no detail after it.
    std::string NoDeviceText() const;
    // Where the command left the capture it replays; empty without a replay or when it followed.
    std::string ReplayDivergence() const;

  private:
    DeviceSession() = default;
    std::unique_ptr<sim::SimStateFolder> simulation;
    std::unique_ptr<HidBackend> device;
    sim::CaptureReplay* replay = nullptr;  // device, when it is a capture
    std::unique_ptr<sim::CaptureRecorder> recorder;
    std::unique_ptr<HidBackend> tracer;
    HidBackend* backend = nullptr;
    int hidWaitMs = 0;
};

}  // namespace veltro::cli
