#include "app/controller.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "app/progress_text.h"
#include "app/update.h"
#include "build_settings.h"
#include "device/ascii_text.h"
#include "device/disk_eject.h"
#include "identity/brands.h"
#include "identity/device_identity.h"
#include "identity/gbk_text.h"
#include "texts/texts.h"

namespace veltro {

namespace {

bool BuildBrandIs(brand::Bytes named) {
    return brand::Is(settings::kBuildBrand, named);
}

std::string Extension(const std::string& path) {
    const auto dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

}  // namespace

Controller::Controller(Host& host, DialogView& view, DiskSystem& disks, JobQueue& deviceJobs)
    : host(host), view(view), disks(disks), deviceJobs(deviceJobs) {}

Controller::~Controller() {
    Close();
}

std::string Controller::SystemMenuText() {
    std::string text;
    // Two brands have their menu entry spelt differently: 青禾/飞飞鹰 shows 青禾 only, and
    // 澄川科技有限公司 shows none.
    if (BuildBrandIs(brand::kQingheFeifeiying)) {
        text = texts::kMenuBrandQinghe;
    } else if (!BuildBrandIs(brand::kChengchuan)) {
        text = GbkToUtf8(settings::kBuildBrand);
    }
    return text + texts::kMenuVersion + std::to_string(settings::kToolVersion);
}

void Controller::Start() {
    host.StartTimer(kTimerProgress, kProgressTimerMs);
    Change(change::Started);
    OpenLink({});
    EjectDeviceDisk();
}

void Controller::OnWindowThread(std::function<void()> work) {
    host.PostTask([alive = std::weak_ptr<bool>(alive), work = std::move(work)] {
        if (alive.lock()) work();
    });
}

// Opens the device plugged at path, or the one present at start-up when path is empty.
void Controller::OpenLink(std::string path) {
    DeviceJob({}, [this, path = std::move(path)](DeviceLink& deviceLink) {
        const bool startUp = path.empty();
        // An arrival while a device is open is another device, or another interface of this one.
        if (!startUp && deviceLink.connected) return;
        // Nothing is posted per report: an update counts its progress where it writes.
        const bool opened = startUp ? deviceLink.FindAndOpen() : deviceLink.OpenArrived(path);
        const HidOpenError why = opened ? HidOpenError{} : deviceLink.io.LastOpenError();
        const std::string openedPath = deviceLink.io.Path();
        OnWindowThread([this, opened, why, openedPath, startUp] {
            // An arrival that found the device not there, or not the link, changes nothing.
            const bool refused =
                why.kind == HidOpenErrorKind::AccessDenied || why.kind == HidOpenErrorKind::InUse;
            if (opened || refused || startUp) LinkOpened(opened, openedPath, why);
        });
    });
}

void Controller::LinkOpened(bool opened, const std::string& path, const HidOpenError& why) {
    ++link;
    if (opened) return LinkConnected(path);
    if (why.kind == HidOpenErrorKind::InUse) return Change(change::DeviceInUse, why.holder);
    DeviceGone(why.kind == HidOpenErrorKind::AccessDenied);
}

void Controller::LinkConnected(const std::string& path) {
    Change([&path](ProgramState& s) {
        change::AccessRegained(s);
        change::DeviceOpened(s, path);
    });
    host.StartTimer(kTimerIdentify, kIdentifyDelayMs);
}

void Controller::Render() {
    // The closing sequence has hidden the window: nothing is shown any more.
    if (state.activity == Activity::Closing) return;
    view.Render(RenderWindow(state));
}

void Controller::RefreshConnectionState() {
    if (IsConnected()) return LinkConnected(state.devicePath);
    DeviceGone(false);
}

// Tells in the status line why a plugged device stays unconnected.
void Controller::DeviceGone(bool accessDenied) {
    Change(change::DeviceMissing, accessDenied);
}

void Controller::DeviceChanged(const DeviceEvent& event) {
    const bool hid = event.subsystem == DeviceSubsystem::Hidraw;
    const bool isDevice =
        IsDeviceInterface(HidInterfaceInfo{event.path, event.vendorId, event.productId});
    if (event.arrival && hid) {
        // The window keeps the device it has: another one plugged meanwhile is ignored.
        if (isDevice && !IsConnected()) OpenLink(event.path);
    } else if (event.arrival && event.subsystem == DeviceSubsystem::Block) {
        host.StartTimer(kTimerEject, kEjectDelayMs);
    } else if (!event.arrival && hid && IsConnected() && event.path == state.devicePath) {
        // Only its own node's removal ends the link: another device or interface of the same
        // IDs going away leaves an update on this one running. A job that still uses the link
        // fails at its next report, the device being gone; the link is closed after it.
        ++link;
        DeviceJob({}, [](DeviceLink& deviceLink) { deviceLink.Close(); });
        host.StopTimer(kTimerIdentify);
        DeviceGone(false);
    }
}

void Controller::TimerFired(int id) {
    switch (id) {
        case kTimerProgress:
            // Only once the window shows the writing as begun: the counters are set on the
            // device's thread a moment before that step reaches this one, and a refresh in
            // between would show a time before "正在更新" itself.
            if (state.bar.activity == BarActivity::Write && counters.bytesTotal > 0 &&
                counters.bytesDone < counters.bytesTotal) {
                RefreshProgress();
            }
            break;
        case kTimerEject:
            host.StopTimer(kTimerEject);
            EjectDeviceDisk();
            break;
        default:
            // The update holds the device until it has ended; a device plugged again meanwhile
            // is identified afterwards, never beside a running update.
            if (IsUpdateRunning()) {
                host.StartTimer(kTimerIdentify, kIdentifyDelayMs);
                break;
            }
            Identify();
            break;
    }
}

void Controller::AcceptLocalFile(const std::string& path) {
    Change(change::FileChosen, path);
}

void Controller::OpenFile() {
    const auto chosen = view.ChooseFile(texts::kFileFilter, texts::kFileDefaultExtension);
    if (chosen) ChooseFile(*chosen);
}

void Controller::ChooseFile(const std::string& path) {
    if (state.versionCheck.running) versionChecker.Stop();
    AcceptLocalFile(path);
}

void Controller::FilesDropped(const std::vector<std::string>& paths) {
    if (IsUpdateRunning() || paths.empty() || paths.front().empty()) return;
    if (EqualsIgnoringCase(Extension(paths.front()), texts::kDropExtension)) {
        AcceptLocalFile(paths.front());
    }
}

// The pass speaks to the disk service, which may take its time: never on the window's thread.
void Controller::EjectDeviceDisk() {
    DeviceJob({}, [&disks = disks](DeviceLink&) { EjectDisksOfDevice(disks); });
}

std::optional<Outcome> Controller::LastOutcome(Operation operation) const {
    const auto it = state.outcomes.find(operation);
    if (it == state.outcomes.end()) return std::nullopt;
    return it->second;
}

void Controller::Report(Operation operation, Outcome outcome) {
    // Nothing on screen is drawn from the outcomes: no render.
    change::OperationEnded(state, operation, outcome);
    if (outcomeListener) outcomeListener(operation, outcome);
}

void Controller::WaitForDeviceJobs() {
    // Every wait of a cancelled job observes the cancellation, and the last word's reply has its
    // own bound. A thread still inside a job past both is stuck in the system: it is not killed
    // under the device handle, and nothing it uses may go while it runs.
    const auto bound = std::chrono::milliseconds(kWorkerWaitMs) + deviceJobs.ReplyWait();
    if (!deviceJobs.Drain(bound)) LeaveStuckDevice();
}

void Controller::Close() {
    if (closed) return;
    closed = true;
    Change(change::Closing);
    operation.request_stop();
    const bool detach = IsConnected() && Device().firmwareVersion >= kFirmwareDetach;
    // The last word belongs to no cancelled operation: its reply is awaited as any other.
    DeviceJob({}, [detach](DeviceLink& deviceLink) {
        if (detach && deviceLink.connected) deviceLink.Detach();
        deviceLink.Close();
    });
    WaitForDeviceJobs();
    Change(change::Closed);
    // The update's result, if it left one, is kept without being shown; a plan still waiting for
    // its question ends unasked.
    if (const auto waiting = handOver.TakePlan()) {
        handOver.LeaveResult(AbandonUpdate(waiting->context, waiting->plan));
    }
    EndUpdate();
    versionChecker.Shutdown(std::chrono::milliseconds(kWorkerWaitMs));
    host.StopTimer(kTimerProgress);
    host.StopTimer(kTimerIdentify);
    host.StopTimer(kTimerEject);
}

}  // namespace veltro
