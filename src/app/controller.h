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
#include <utility>
#include <vector>

#include "app/check_version.h"
#include "app/identify.h"
#include "app/job_queue.h"
#include "app/outcome.h"
#include "app/ports.h"
#include "app/program_state.h"
#include "app/record_part.h"
#include "app/unfinished_updates.h"
#include "app/update.h"
#include "device/cancellation.h"
#include "device/device_link.h"
#include "device/device_monitor.h"
#include "device/disk_system.h"
#include "identity/device_info.h"
#include "identity/settings_record.h"
#include "network/http_download.h"
#include "network/transfer_bounds.h"
#include "publisher/version_check.h"
#include "update/archiver_host.h"

namespace veltro {

inline constexpr int kIdentifyDelayMs = 2000;
inline constexpr int kEjectDelayMs = 3000;

// Where the window's temporary files go, which archivers it may run, which version servers it
// asks and the transfers' bounds; without them no network update is offered.
struct NetworkSettings {
    std::string privateFolder;
    ArchiverHost* archivers = nullptr;
    VersionHosts versionHosts;
    TransferBounds bounds;
};

// What the window and the command line both drive, independent of any toolkit: every request
// (start-up, a plug event, a timer, a button, a chosen file) runs on the front end's thread (the
// Host's), and only these change the program's state, which the view renders after every change.
// The device link belongs to the device owner (deviceJobs): opening, identification, the
// configuration's write, the update, the eject pass and the last word at closing are jobs on it,
// which hand their typed results back to the front end's thread. The update counts its progress
// where it writes; the version check's transfer runs on the downloader's thread and hands its
// result back as a task.
class Controller : public HostClient {
  public:
    Controller(Host& host, DialogView& view, DiskSystem& disks, JobQueue& deviceJobs);
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // ---- Requests (the front end's thread) -----------------------------------------------
    void Start();
    void RefreshConnectionState();
    void DeviceChanged(const DeviceEvent& event);
    void TimerFired(int id) override;
    // A file chosen outside the window (the command line's update FILE): as the open button's.
    void ChooseFile(const std::string& path);
    void OpenFile();
    void FilesDropped(const std::vector<std::string>& paths);
    void Configure();
    // The update button: checks, then has the device owner plan the update.
    void StartUpdate();
    void RefreshProgress();
    void Identify();
    void StartVersionCheck();
    // Where the window's temporary files go, which archivers it may run, which version servers
    // it asks and the transfers' bounds; without them no network update is offered.
    void SetNetwork(std::string folder, ArchiverHost* archiverHost, VersionHosts hosts,
                    TransferBounds bounds = {});
    // Where the records of updates that began and did not finish are kept; set before the start.
    // Without it an update leaves no record, and identification finds none.
    void SetUnfinishedUpdates(UnfinishedUpdates* records) { unfinishedUpdates = records; }
    void EjectDeviceDisk();
    // The closing sequence; runs once, from the destructor at the latest. It cancels what runs,
    // waits for the device's jobs at most kWorkerWaitMs plus the last word's reply, then lets
    // the device go; past that bound the program ends (LeaveStuckDevice).
    void Close();

    // Called on the window's thread whenever an operation has ended (after the window has
    // shown its end); the command line waits for the operations it started by it.
    using OutcomeListener = std::function<void(Operation, const Outcome&)>;
    void SetOutcomeListener(OutcomeListener listener) { outcomeListener = std::move(listener); }

    // ---- Queries (window's thread) ----------------------------------------------------------
    const ProgramState& State() const { return state; }
    bool IsClosed() const { return closed; }
    // The device link is open, as far as the window's thread knows.
    bool IsConnected() const {
        return state.device == DeviceStage::Connecting || state.device == DeviceStage::Identified;
    }
    const DeviceInfo& Device() const { return state.record.info; }
    // From the update button until the window has shown the update's end.
    bool IsUpdateRunning() const { return state.activity == Activity::Updating; }
    // How the operation last ended; nullopt before it ever ended.
    std::optional<Outcome> LastOutcome(Operation operation) const;

    // The system-menu entry for this build's brand ("" when there is none).
    static std::string SystemMenuText();

  private:
    Host& host;
    DialogView& view;
    DiskSystem& disks;
    JobQueue& deviceJobs;

    void OpenLink(std::string path);
    void LinkOpened(bool opened, const std::string& path, const HidOpenError& why);
    void LinkConnected(const std::string& path);
    // connection: the link the identification ran on.
    void Identified(std::uint64_t connection, Identification identity);
    void SettingsWritten(const Block& written, bool ok, const std::string& cause);
    // Runs a device job on the device owner with the operation's token; its result comes back
    // as a task on the window's thread.
    void DeviceJob(CancelToken cancel, JobQueue::Job job) {
        deviceJobs.Submit(std::move(cancel), std::move(job));
    }
    // Hands work to the window's thread, dropped when the window has gone meanwhile.
    void OnWindowThread(std::function<void()> work);
    void VersionCheckEnded(VersionCheckResult result);
    void StopVersionCheck();
    std::string TempPathFor(const std::string& name) const;
    void AcceptLocalFile(const std::string& path);
    // The one place where the state changes: a step of change:: and the view renders the result.
    template <class Step, class... Args>
    void Change(Step step, Args&&... args) {
        step(state, std::forward<Args>(args)...);
        Render();
    }
    void Render();
    void DeviceGone(bool accessDenied);
    UpdateContext MakeUpdateContext();
    void StartPlan();
    void AskAndWrite();
    // Keeps the update's result for EndUpdate and has the window's thread run it.
    void HandOver(UpdateResult result);
    void EndUpdate();
    void WaitForDeviceJobs();
    void Report(Operation operation, Outcome outcome);

    // Counts the links the window has known: a result of an earlier one is not taken for the
    // device that is open now.
    std::uint64_t link = 0;
    UpdateHandOver handOver;
    // The running device operation's cancellation (identification, update or configuration);
    // Close cancels it.
    CancelSource operation;
    UpdateCounters counters;
    ProgramState state;
    NetworkSettings network;
    VersionChecker versionChecker{host};
    UnfinishedUpdates* unfinishedUpdates = nullptr;  // used by the device owner's jobs only
    OutcomeListener outcomeListener;
    bool closed = false;
    // Work handed to the window's thread checks it: the window may have gone meanwhile.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace veltro
