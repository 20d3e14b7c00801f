/*
 * Builds the chain of HID backends a command uses and answers questions about it. Create picks the
 * base device: a simulated state folder, a loaded capture replay or the platform's hidapi backend.
 * It then wraps the base in turn with a node filter for --device, a capture recorder and a tracer,
 * each layer wrapping the previous one, and backend points at the outermost. The session owns
 * every layer. It keeps the simulation so the destructor can save it, and keeps a raw pointer to
 * the replay for its divergence report.
 */
#include "cli/device_session.h"

#include <cstdio>

#include "cli/trace_backend.h"
#include "device/hid_transport.h"
#include "device/utf8_path.h"
#include "platform/device_access.h"
#include "platform/network_environment.h"
#include "platform/system_backends.h"
#include "sim/sim_hid_backend.h"

namespace veltro::cli {

namespace {

// Lists the one node the user chose, so that the device is looked for there and nowhere else.
class ChosenNodeBackend : public HidBackend {
  public:
    ChosenNodeBackend(HidBackend& inner, std::string node) : inner(inner), node(std::move(node)) {}
    std::vector<HidInterfaceInfo> Enumerate() override {
        std::vector<HidInterfaceInfo> found = inner.Enumerate();
        // Interfaces whose path is not exactly the chosen node are dropped; a node that matches
        // none leaves an empty list.
        std::erase_if(found, [this](const HidInterfaceInfo& info) { return info.path != node; });
        return found;
    }
    // Opening passes through unfiltered, for any path given.
    std::unique_ptr<HidConnection> Open(const std::string& path, HidOpenError* error) override {
        return inner.Open(path, error);
    }

  private:
    HidBackend& inner;
    std::string node;
};

}  // namespace

std::unique_ptr<DeviceSession> DeviceSession::Create(const CliOptions& options,
                                                     std::string* error) {
    // The constructor is private, so the session is made with new rather than make_unique.
    std::unique_ptr<DeviceSession> session(new DeviceSession);
    session->hidWaitMs = platform::HidWaitMsFromEnvironment();
    if (options.simDir) {
        session->simulation = sim::SimStateFolder::Open(PathFromUtf8(*options.simDir), error);
        // On failure, the error text is left by the open call and the partly built session is
        // freed on return.
        if (!session->simulation) return nullptr;
        session->device = std::make_unique<sim::SimHidBackend>(*session->simulation);
    } else if (options.replayFile) {
        auto replay = sim::CaptureReplay::Load(PathFromUtf8(*options.replayFile), error);
        if (!replay) return nullptr;
        // The raw pointer is taken before ownership moves into device, which keeps the same object
        // alive.
        session->replay = replay.get();
        session->device = std::move(replay);
    } else {
        session->device = platform::MakeHidBackend();
    }
    // From here on, backend is the outermost layer, and each wrap below takes it as its inner. The
    // order is filter, recorder, tracer, so the tracer sees every call first and the recorder
    // keeps what passes to the filter.
    session->backend = session->device.get();
    if (options.deviceNode) {
        session->chosenNode = *options.deviceNode;
        session->chosen =
            std::make_unique<ChosenNodeBackend>(*session->backend, session->chosenNode);
        session->backend = session->chosen.get();
    }
    if (options.recordFile) {
        session->recorder = sim::CaptureRecorder::Create(*session->backend,
                                                         PathFromUtf8(*options.recordFile), error);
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
    // Only a simulated device has state to write back; a failed save is printed on stderr and
    // nothing else.
    if (!simulation) return;
    std::string error;
    if (!simulation->Save(&error)) std::fprintf(stderr, "veltro-cli: %s\n", error.c_str());
}

std::string DeviceSession::ReplayDivergence() const {
    return replay ? replay->DivergenceAtEnd() : std::string();
}

std::string DeviceSession::NoDeviceText() const {
    return platform::DescribeMissingDevice(*backend, chosenNode);
}

std::string DeviceSession::DeviceChoiceProblem() {
    // A simulation, a replay or an explicit node leaves no choice to make.
    if (simulation || replay || chosen) return {};
    const std::vector<HidInterfaceInfo> found = ListLinkInterfaces(*backend);
    // With zero or one interface there is nothing to choose. With three found, the text starts "3
    // devices" and lists the three paths, one per indented line.
    if (found.size() < 2) return {};
    std::string problem = std::to_string(found.size()) +
                          " devices (USB 0416:b500) are connected; choose one with --device PATH:";
    for (const HidInterfaceInfo& info : found) problem += "\n  " + info.path;
    return problem;
}

bool DeviceSession::MayOpen(const std::string& path) const {
    // Only real hardware goes through the platform's permission test.
    return simulation || replay || platform::UserMayOpen(path);
}

}  // namespace veltro::cli
