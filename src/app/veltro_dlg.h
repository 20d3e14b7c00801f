#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/ports.h"
#include "device/device_monitor.h"
#include "device/disk_system.h"
#include "device/hid_cmd.h"
#include "identity/device_info.h"
#include "network/http_download.h"
#include "network/version_check.h"
#include "update/archiver_host.h"

namespace veltro {

inline constexpr int kProgressTimerMs = 166;
inline constexpr int kIdentifyDelayMs = 2000;
inline constexpr int kEjectDelayMs = 3000;
inline constexpr int kWorkerWaitMs = 5000;
inline constexpr std::uint8_t kWritePhaseIdle = 0xFF;

// The main window's state and handlers, independent of any widget toolkit. Every handler runs on
// the window's thread (the Host's); the update worker and the downloader reach it through posted
// messages and the atomic fields below.
class CVeltroDlg : public HostClient {
  public:
    CVeltroDlg(HidBackend& backend, Host& host, DialogView& view, DiskSystem& disks);
    ~CVeltroDlg() override;
    CVeltroDlg(const CVeltroDlg&) = delete;
    CVeltroDlg& operator=(const CVeltroDlg&) = delete;

    void OnInitDialog();
    void RefreshConnectionState();
    void OnDeviceChange(const DeviceEvent& event);
    void OnTimer(int id) override;
    void OnMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override;
    void OpenFile();
    void OnDropFiles(const std::vector<std::string>& paths);
    void Configure();
    // The update button: checks, then starts the update worker.
    void OnUpdate();
    void RefreshProgress();
    void Identify();
    bool CheckBrand();
    void StartVersionCheck();
    void OnDownloadFinished(std::uint64_t result);
    void OnDownloadStarted(std::uint64_t length);
    void OnDownloadSpeed(std::uint64_t speedTimes100000, std::int64_t received);
    // Where the window's temporary files go, which archivers it may run and which version
    // servers it asks; without them no network update is offered.
    void SetNetwork(std::string folder, ArchiverHost* archiverHost, VersionHosts hosts);
    void EjectDeviceDisk();
    // The closing sequence; runs once, from the destructor at the latest.
    void Close();
    bool IsClosed() const { return closed; }

    // The system-menu entry for this build's brand ("" when there is none).
    static std::string SystemMenuText();

    CHidCmd m_hid;
    DeviceInfo device;
    std::atomic<int> closing{0};
    std::thread workerThread;
    std::atomic<bool> workerRunning{false};
    std::atomic<std::uint8_t> writePhase{kWritePhaseIdle};
    std::atomic<std::uint32_t> progressTicks{0};
    std::atomic<std::uint32_t> bytesDone{0};
    std::atomic<std::uint32_t> bytesTotal{0};
    std::int32_t modelTableFormat = 0;
    std::string localFile;
    CHttpDownload m_download;
    std::string packageUrl;
    std::string versionUrl;
    std::int32_t netVersion = -1;
    std::uint32_t downloadTotal = 0;
    std::atomic<int> versionCheckActive{0};
    std::string downloadError;
    VersionHosts versionHosts;
    std::string privateFolder;
    ArchiverHost* archivers = nullptr;
    std::uint32_t reservedSize = 0;
    // What the progress bar showed when the writing began; kept while progressTicks runs.
    std::string progressPrefix;

  protected:
    Host& host;
    DialogView& view;
    DiskSystem& disks;

  private:
    void GiveUpIdentification();
    void ReadVersionFile();
    std::string TempPathFor(const std::string& name) const;
    void AcceptLocalFile(const std::string& path);
    void StopWorker();
    struct UpdateContext MakeUpdateContext();
    bool closed = false;
};

}  // namespace veltro
