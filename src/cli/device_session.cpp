#include "cli/device_session.h"

#include <cstdio>

#include "cli/trace_backend.h"
#include "platform/linux/device_access.h"
#include "platform/linux/hidapi_backend.h"
#include "platform/linux/network_environment.h"
#include "sim/sim_hid_backend.h"

namespace veltro::cli {

std::unique_ptr<DeviceSession> DeviceSession::Create(const CliOptions& options,
                                                     std::string* error) {
    std::unique_ptr<DeviceSession> session(new DeviceSession);
    session->hidWaitMs = platform::HidWaitMsFromEnvironment();
    if (options.simDir) {
        session->simulation = sim::SimStateFolder::Open(*options.simDir, error);
        if (!session->simulation) return nullptr;
        session->device = std::make_unique<sim::SimHidBackend>(session->simulation->Device());
    } else if (options.replayFile) {
        auto replay = sim::CaptureReplay::Load(*options.replayFile, error);
        if (!replay) return nullptr;
        session->replay = replay.get();
        session->device = std::move(replay);
    } else {
        session->device = std::make_unique<platform::HidapiBackend>();
    }
    session->backend = session->device.get();
    if (options.recordFile) {
        session->recorder =
            sim::CaptureRecorder::Create(*session->backend, *options.recordFile, error);
        if (!session->recorder) return nullptr;
        session->backend = session->recorder.get();
    }
    if (options.verbose) {
        session->tracer = std::make_unique<TraceBackend>(*session->backend, stderr);
        session->backend = session->tracer.get();
    }
    return session;
}

DeviceSession::~DeviceSession() {
    if (!simulation) return;
    std::string error;
    if (!simulation->Save(&error)) std::fprintf(stderr, "veltro-cli: %s\n", error.c_str());
}

std::string DeviceSession::ReplayDivergence() const {
    return replay ? replay->DivergenceAtEnd() : std::string();
}

std::string DeviceSession::NoDeviceText() const {
    return platform::DescribeMissingDevice(*backend);
}

}  // namespace veltro::cli
