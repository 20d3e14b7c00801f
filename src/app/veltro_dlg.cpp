#include "app/veltro_dlg.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "app/texts.h"
#include "build_settings.h"
#include "device/ascii_text.h"
#include "device/disk_eject.h"
#include "identity/device_identity.h"
#include "identity/gbk_text.h"
#include "update/update_worker.h"

namespace veltro {

namespace {

// GBK "澄川科技有限公司" and "青禾/飞飞鹰": the two brands whose menu entry is spelt differently.
constexpr std::uint8_t kChengchuanBrand[] = {0xb3, 0xce, 0xb4, 0xa8, 0xbf, 0xc6, 0xbc, 0xbc,
                                             0xd3, 0xd0, 0xcf, 0xde, 0xb9, 0xab, 0xcb, 0xbe};
constexpr std::uint8_t kQingheBrand[] = {0xc7, 0xe0, 0xba, 0xcc, 0x2f, 0xb7,
                                         0xc9, 0xb7, 0xc9, 0xd3, 0xa5};

bool BuildBrandIs(std::span<const std::uint8_t> brand) {
    return std::equal(settings::kBuildBrand.begin(), settings::kBuildBrand.end(), brand.begin(),
                      brand.end());
}

std::string Extension(const std::string& path) {
    const auto dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

// Tells in the status line why a plugged device stays unconnected, and takes the advice back
// once the device opens.
void ShowAccessAdvice(DialogView& view, bool connected, HidOpenError error,
                      const std::string& localFile) {
    if (!connected && error == HidOpenError::AccessDenied) {
        view.SetControlText(kIdStatusLine, texts::kDeviceAccessDenied);
    } else if (connected && view.ControlText(kIdStatusLine) == texts::kDeviceAccessDenied) {
        view.SetControlText(kIdStatusLine, localFile.empty() ? texts::kChooseFile : localFile);
    }
}

}  // namespace

CVeltroDlg::CVeltroDlg(HidBackend& backend, Host& host, DialogView& view, DiskSystem& disks)
    : m_hid(backend), host(host), view(view), disks(disks) {}

CVeltroDlg::~CVeltroDlg() {
    Close();
}

std::string CVeltroDlg::SystemMenuText() {
    std::string text;
    if (BuildBrandIs(kQingheBrand)) {
        text = texts::kMenuBrandQinghe;
    } else if (!BuildBrandIs(kChengchuanBrand)) {
        text = GbkToUtf8(settings::kBuildBrand);
    }
    return text + texts::kMenuVersion + std::to_string(settings::kToolVersion);
}

void CVeltroDlg::OnInitDialog() {
    view.SetCaption(texts::kAppTitle);
    view.SetControlText(kIdGroupFile, texts::kGroupFile);
    view.SetControlText(kIdGroupProgress, texts::kGroupProgress);
    view.SetControlText(kIdOpen, texts::kButtonOpen);
    view.SetControlText(kIdClose, texts::kButtonClose);
    view.SetControlText(kIdConfigure, texts::kButtonConfigure);
    view.SetControlText(kIdUpdate, texts::kButtonUpdate);
    host.StartTimer(kTimerProgress, kProgressTimerMs);
    versionCheckActive = 0;
    packageUrl.clear();
    versionUrl.clear();
    view.SetControlText(kIdStatusLine, texts::kChooseFile);
    netVersion = -1;
    view.EnableControl(kIdConfigure, false);
    view.EnableControl(kIdUpdate, false);
    m_hid.FindAndOpen(&host);
    RefreshConnectionState();
    EjectDeviceDisk();
}

void CVeltroDlg::RefreshConnectionState() {
    ShowAccessAdvice(view, m_hid.connected != 0, m_hid.io.LastOpenError(), localFile);
    if (m_hid.connected) {
        view.SetCaption(std::string(texts::kAppTitle) + texts::kConnecting);
        host.StartTimer(kTimerIdentify, kIdentifyDelayMs);
        return;
    }
    view.SetCaption(std::string(texts::kAppTitle) + texts::kNotConnected);
    view.EnableControl(kIdConfigure, false);
    view.EnableControl(kIdUpdate, false);
    device.brandBlock.fill(0);
    device.settingsBlock.fill(0);
    device.dataVersion = -1;
}

void CVeltroDlg::OnDeviceChange(const DeviceEvent& event) {
    const int position = ClassIndexOf(event.classGuid);
    const bool isDevice =
        IsDeviceInterface(HidInterfaceInfo{event.path, event.vendorId, event.productId});
    if (event.arrival && position == kClassHid) {
        if (isDevice && !m_hid.connected &&
            (m_hid.OpenArrived(event.path, &host) ||
             m_hid.io.LastOpenError() == HidOpenError::AccessDenied)) {
            RefreshConnectionState();
        }
    } else if (event.arrival && position == kClassVolume) {
        host.StartTimer(kTimerEject, kEjectDelayMs);
    } else if (!event.arrival && position == kClassHid && isDevice && m_hid.connected) {
        m_hid.Close();
        RefreshConnectionState();
    }
}

void CVeltroDlg::OnTimer(int id) {
    switch (id) {
        case kTimerProgress:
            if (bytesTotal > 0 && bytesDone < bytesTotal) RefreshProgress();
            break;
        case kTimerEject:
            host.StopTimer(kTimerEject);
            EjectDeviceDisk();
            break;
        default:
            // The worker owns the device until it ends; a device plugged again meanwhile is
            // identified afterwards, never beside a running update.
            if (workerRunning) {
                host.StartTimer(kTimerIdentify, kIdentifyDelayMs);
                break;
            }
            Identify();
            break;
    }
}

void CVeltroDlg::OnMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    switch (message) {
        case WM_HID_WRITE_PROGRESS:
            if (IsCountedPhase(writePhase)) bytesDone += static_cast<std::uint32_t>(lParam);
            break;
        case WM_DOWNLOAD_FINISHED:
            OnDownloadFinished(wParam);
            break;
        case WM_DOWNLOAD_STARTED:
            OnDownloadStarted(wParam);
            break;
        case WM_DOWNLOAD_SPEED:
            OnDownloadSpeed(wParam, lParam);
            break;
        default:  // WM_DOWNLOAD_PERCENT and WM_HID_READ_PROGRESS need nothing
            break;
    }
}

void CVeltroDlg::AcceptLocalFile(const std::string& path) {
    localFile = path;
    view.SetControlText(kIdStatusLine, path);
    if (m_hid.connected) view.EnableControl(kIdUpdate, true);
}

void CVeltroDlg::OpenFile() {
    const auto chosen = view.ChooseFile(texts::kFileFilter, texts::kFileDefaultExtension);
    if (!chosen) return;
    if (!m_download.m_bFinished) m_download.m_bStop = 1;
    AcceptLocalFile(*chosen);
}

void CVeltroDlg::OnDropFiles(const std::vector<std::string>& paths) {
    if (workerRunning || paths.empty() || paths.front().empty()) return;
    if (EqualsIgnoringCase(Extension(paths.front()), texts::kDropExtension)) {
        AcceptLocalFile(paths.front());
    }
}

void CVeltroDlg::EjectDeviceDisk() {
    veltro::EjectDeviceDisk(disks);
}

void CVeltroDlg::StopWorker() {
    if (!workerThread.joinable()) return;
    // Every device and network wait of the worker is bounded, so after the cancel flags it ends
    // on its own; the bound here only keeps a slow device from being waited on twice.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kWorkerWaitMs);
    while (workerRunning && std::chrono::steady_clock::now() < deadline) {
        // Every transfer clears the flag as it starts, so one that the worker began just after
        // the window started closing would run a whole region; raise the flag again until the
        // worker has gone.
        if (m_hid.connected) m_hid.cancel = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    workerThread.join();
}

void CVeltroDlg::Close() {
    if (closed) return;
    closed = true;
    closing = 1;
    if (m_hid.connected) m_hid.cancel = 1;
    StopWorker();
    if (m_hid.connected && device.firmwareVersion >= kFirmwareDetach) m_hid.Detach();
    m_hid.Close();
    m_download.Terminate();
    host.StopTimer(kTimerProgress);
    host.StopTimer(kTimerIdentify);
    host.StopTimer(kTimerEject);
}

}  // namespace veltro
