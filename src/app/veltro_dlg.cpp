#include "app/veltro_dlg.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "app/progress_text.h"
#include "app/update_worker.h"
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

CVeltroDlg::CVeltroDlg(HidBackend& backend, Host& host, DialogView& view, DiskSystem& disks)
    : m_hid(backend), host(host), view(view), disks(disks) {}

CVeltroDlg::~CVeltroDlg() {
    Close();
}

std::string CVeltroDlg::SystemMenuText() {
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

void CVeltroDlg::OnInitDialog() {
    host.StartTimer(kTimerProgress, kProgressTimerMs);
    versionCheckActive = 0;
    packageUrl.clear();
    versionUrl.clear();
    netVersion = -1;
    Change(change::Started);
    // Nothing is posted per report: an update counts its progress where it writes.
    m_hid.FindAndOpen(nullptr);
    RefreshConnectionState();
    EjectDeviceDisk();
}

void CVeltroDlg::Render() {
    // The closing sequence has hidden the window: nothing is shown any more.
    if (state.activity == Activity::Closing) return;
    view.Render(RenderWindow(state));
}

void CVeltroDlg::RefreshConnectionState() {
    if (m_hid.connected) {
        Change([](ProgramState& s) {
            change::AccessRegained(s);
            change::DeviceOpened(s);
        });
        host.StartTimer(kTimerIdentify, kIdentifyDelayMs);
        return;
    }
    DeviceGone();
}

// Tells in the status line why a plugged device stays unconnected.
void CVeltroDlg::DeviceGone() {
    Change(change::DeviceMissing, m_hid.io.LastOpenError() == HidOpenError::AccessDenied);
    device.brandBlock.fill(0);
    device.settingsBlock.fill(0);
    device.dataVersion = -1;
}

void CVeltroDlg::OnDeviceChange(const DeviceEvent& event) {
    const bool hid = event.subsystem == DeviceSubsystem::Hidraw;
    const bool isDevice =
        IsDeviceInterface(HidInterfaceInfo{event.path, event.vendorId, event.productId});
    if (event.arrival && hid) {
        if (isDevice && !m_hid.connected &&
            (m_hid.OpenArrived(event.path, &host) ||
             m_hid.io.LastOpenError() == HidOpenError::AccessDenied)) {
            RefreshConnectionState();
        }
    } else if (event.arrival && event.subsystem == DeviceSubsystem::Block) {
        host.StartTimer(kTimerEject, kEjectDelayMs);
    } else if (!event.arrival && hid && isDevice && m_hid.connected) {
        m_hid.Close();
        RefreshConnectionState();
    }
}

void CVeltroDlg::OnTimer(int id) {
    switch (id) {
        case kTimerProgress:
            if (counters.bytesTotal > 0 && counters.bytesDone < counters.bytesTotal) {
                RefreshProgress();
            }
            break;
        case kTimerEject:
            host.StopTimer(kTimerEject);
            EjectDeviceDisk();
            break;
        default:
            // The worker owns the device until it is done with it; a device plugged again
            // meanwhile is identified afterwards, never beside a running update.
            if (workerUsesDevice) {
                host.StartTimer(kTimerIdentify, kIdentifyDelayMs);
                break;
            }
            Identify();
            break;
    }
}

void CVeltroDlg::OnMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    switch (message) {
        case WM_DOWNLOAD_FINISHED:
            OnDownloadFinished(wParam, lParam);
            break;
        case WM_UPDATE_ENDED:
            EndUpdate();
            break;
        case WM_DOWNLOAD_STARTED:
            OnDownloadStarted(wParam);
            break;
        case WM_DOWNLOAD_SPEED:
            OnDownloadSpeed(wParam, lParam);
            break;
        default:  // WM_DOWNLOAD_PERCENT needs nothing
            break;
    }
}

void CVeltroDlg::AcceptLocalFile(const std::string& path) {
    Change(change::FileChosen, path);
}

void CVeltroDlg::OpenFile() {
    const auto chosen = view.ChooseFile(texts::kFileFilter, texts::kFileDefaultExtension);
    if (!chosen) return;
    if (versionCheckActive) versionCheckStop.request_stop();
    AcceptLocalFile(*chosen);
}

void CVeltroDlg::OnDropFiles(const std::vector<std::string>& paths) {
    if (IsUpdateRunning() || paths.empty() || paths.front().empty()) return;
    if (EqualsIgnoringCase(Extension(paths.front()), texts::kDropExtension)) {
        AcceptLocalFile(paths.front());
    }
}

void CVeltroDlg::EjectDeviceDisk() {
    EjectDisksOfDevice(disks);
}

std::optional<Outcome> CVeltroDlg::LastOutcome(Operation operation) const {
    const auto it = outcomes.find(operation);
    if (it == outcomes.end()) return std::nullopt;
    return it->second;
}

void CVeltroDlg::Report(Operation operation, Outcome outcome) {
    outcomes[operation] = outcome;
    if (outcomeListener) outcomeListener(operation, outcome);
}

void CVeltroDlg::StopWorker() {
    if (!workerThread.joinable()) return;
    // Every wait of the worker observes the cancellation or is a device wait with its own
    // bound, so it ends well within this; a device stuck inside one wait is waited out rather
    // than having its thread killed under the device handle.
    if (!workerDone->WaitFor(std::chrono::milliseconds(kWorkerWaitMs))) {
        std::fprintf(stderr,
                     "veltro: the update did not end within %d ms of the window closing; "
                     "waiting for its last device wait to run out\n",
                     kWorkerWaitMs);
    }
    workerThread.join();
}

void CVeltroDlg::Close() {
    if (closed) return;
    closed = true;
    Change(change::Closing);
    operation.request_stop();
    StopWorker();
    EndUpdate();  // the worker's result, if it left one, is kept without being shown
    if (m_hid.connected && device.firmwareVersion >= kFirmwareDetach) m_hid.Detach();
    m_hid.Close();
    versionCheckStop.request_stop();
    m_download.Shutdown(std::chrono::milliseconds(kWorkerWaitMs));
    host.StopTimer(kTimerProgress);
    host.StopTimer(kTimerIdentify);
    host.StopTimer(kTimerEject);
}

}  // namespace veltro
