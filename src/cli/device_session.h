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
    // Why no device could be used, whole: it needs no detail after it.
    std::string NoDeviceText() const;
    // Several devices and none chosen with --device: which they are, for the usage error;
    // empty when the device to use is clear.
    std::string DeviceChoiceProblem();
    // Whether this user may open a listed interface (a simulated or replayed one always).
    bool MayOpen(const std::string& path) const;
    // Where the command left the capture it replays; empty without a replay or when it followed.
    std::string ReplayDivergence() const;

  private:
    DeviceSession() = default;
    std::unique_ptr<sim::SimStateFolder> simulation;
    std::unique_ptr<HidBackend> device;
    std::unique_ptr<HidBackend> chosen;  // --device: the one node listed
    std::string chosenNode;
    sim::CaptureReplay* replay = nullptr;  // device, when it is a capture
    std::unique_ptr<sim::CaptureRecorder> recorder;
    std::unique_ptr<HidBackend> tracer;
    HidBackend* backend = nullptr;
    int hidWaitMs = 0;
};

}  // namespace veltro::cli
