#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/download_messages.h"
#include "app/outcome.h"
#include "app/ports.h"
#include "app/program_state.h"
#include "app/update_worker.h"
#include "device/cancellation.h"
#include "device/device_monitor.h"
#include "device/disk_system.h"
#include "device/hid_cmd.h"
#include "identity/device_info.h"
#include "network/http_download.h"
#include "network/transfer_bounds.h"
#include "publisher/version_check.h"
#include "update/archiver_host.h"

namespace veltro {

inline constexpr int kIdentifyDelayMs = 2000;
inline constexpr int kEjectDelayMs = 3000;
inline constexpr int kWorkerWaitMs = 5000;

// Posted by the update worker as its last act; its result waits in the window for it.
inline constexpr std::uint32_t WM_UPDATE_ENDED = 32864;  // WM_APP + 0x60

// The main window's handlers, independent of any widget toolkit. Every handler runs on the
// window's thread (the Host's), and only they change the program's state, which the view renders
// after every change. The update worker works on its own copy of the device record, counts its
// progress where it writes, and hands everything else to the window's thread as tasks; the
// version check's transfer runs on the downloader's thread and hands its result back as a task.
class CVeltroDlg : public HostClient {
  public:
    CVeltroDlg(HidBackend& backend, Host& host, DialogView& view, DiskSystem& disks);
    ~CVeltroDlg() override;
    CVeltroDlg(const CVeltroDlg&) = delete;
    CVeltroDlg& operator=(const CVeltroDlg&) = delete;

    // ---- Handlers -------------------------------------------------------------------------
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
    void StartVersionCheck();
    void OnDownloadFinished(std::uint64_t result, std::int64_t detail);
    void OnDownloadStarted(std::uint64_t length);
    void OnDownloadSpeed(std::uint64_t speedTimes100000, std::int64_t received);
    // Where the window's temporary files go, which archivers it may run, which version servers
    // it asks and the transfers' bounds; without them no network update is offered.
    void SetNetwork(std::string folder, ArchiverHost* archiverHost, VersionHosts hosts,
                    TransferBounds bounds = {});
    void EjectDeviceDisk();
    // The closing sequence; runs once, from the destructor at the latest. It cancels what runs,
    // waits for the update worker at most kWorkerWaitMs (plus the one device wait it may be in),
    // then lets the device go.
    void Close();

    // Called on the window's thread whenever an operation has ended (after the window has
    // shown its end); the command line quits its event loop on it.
    using OutcomeListener = std::function<void(Operation, const Outcome&)>;
    void SetOutcomeListener(OutcomeListener listener) { outcomeListener = std::move(listener); }

    // ---- Queries (window's thread) ----------------------------------------------------------
    const ProgramState& State() const { return state; }
    bool IsClosed() const { return closed; }
    bool IsConnected() const { return m_hid.connected != 0; }
    // The device's wait bound; tests shorten it so that a silent device costs milliseconds.
    void SetDeviceWaitMs(int ms) { m_hid.io.SetWaitMs(ms); }
    const DeviceInfo& Device() const { return device; }
    // What the last identification could not read ("firmware version", "capacity", "data
    // stamp"); identification goes on without them, so the record holds stand-in values there.
    const std::vector<std::string>& UnreadParts() const { return unreadParts; }
    const std::string& LocalFile() const { return state.chosenFile; }
    const std::string& PackageUrl() const { return packageUrl; }
    const std::string& VersionUrl() const { return versionUrl; }
    std::int32_t NetVersion() const { return netVersion; }
    // From the update button until the window has shown the update's end.
    bool IsUpdateRunning() const { return state.activity == Activity::Updating; }
    bool IsVersionCheckRunning() const { return versionCheckActive != 0; }
    std::uint8_t WritePhase() const { return counters.writePhase; }
    std::uint32_t BytesDone() const { return counters.bytesDone; }
    std::uint32_t BytesTotal() const { return counters.bytesTotal; }
    // How the operation last ended; nullopt before it ever ended.
    std::optional<Outcome> LastOutcome(Operation operation) const;

    // The system-menu entry for this build's brand ("" when there is none).
    static std::string SystemMenuText();

  private:
    friend struct DialogTestAccess;  // tests set up states that take long roads to reach

    bool CheckBrand();
    void GiveUpIdentification(Outcome why);
    Outcome IdentifyDevice();
    void OnVersionFileFetched(std::uint64_t check, DownloadResult result,
                              std::optional<std::string> content);
    void ReadVersionFile(std::optional<std::string> content);
    void StopVersionCheck();
    void EndVersionCheck(Outcome outcome);
    std::string TempPathFor(const std::string& name) const;
    void AcceptLocalFile(const std::string& path);
    // The one place where the state changes: a step of change:: and the view renders the result.
    template <class Step, class... Args>
    void Change(Step step, Args&&... args) {
        step(state, std::forward<Args>(args)...);
        Render();
    }
    void Render();
    void DeviceGone();
    UpdateContext MakeUpdateContext();
    void StartWorker();
    void EndUpdate();
    void StopWorker();
    void Report(Operation operation, Outcome outcome);

    CHidCmd m_hid;
    DeviceInfo device;
    std::vector<std::string> unreadParts;
    std::thread workerThread;
    // Set by the worker once it no longer uses the device; the window waits on it when closing.
    std::shared_ptr<Completion> workerDone;
    std::atomic<bool> workerUsesDevice{false};
    std::mutex endedMutex;
    std::optional<UpdateResult> endedResult;  // handed from the worker to EndUpdate
    // The running device operation's cancellation (update or configuration); Close cancels it.
    CancelSource operation;
    UpdateCounters counters;
    ProgramState state;
    // The version check's transfers, on a thread of their own; the stop source is the running
    // check's, and the number tells its result from those of checks it replaced.
    CHttpDownload m_download;
    std::stop_source versionCheckStop;
    std::uint64_t versionCheckId = 0;
    TransferBounds transferBounds;
    std::string packageUrl;
    std::string versionUrl;
    std::int32_t netVersion = -1;
    std::uint32_t downloadTotal = 0;
    int versionCheckActive = 0;
    VersionHosts versionHosts;
    std::string privateFolder;
    ArchiverHost* archivers = nullptr;
    std::map<Operation, Outcome> outcomes;
    OutcomeListener outcomeListener;
    bool closed = false;

    Host& host;
    DialogView& view;
    DiskSystem& disks;
};

}  // namespace veltro
