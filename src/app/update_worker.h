#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/outcome.h"
#include "app/ports.h"
#include "device/cancellation.h"
#include "device/hid_cmd.h"
#include "identity/device_info.h"

namespace veltro {

// What a network update hands to the worker: the update file, or why there is none.
struct FetchedPackage {
    std::string updateFile;
    Outcome failure;           // meaningful when updateFile is empty
    std::string folderToOpen;  // shown to the user after some failures
    std::string packagePath;   // set as soon as known, also on a later failure
    std::string unpackFolder;  // removed at the end of every update
};

// The counters the progress display reads. The worker and the window's thread both write them,
// so each is atomic; the totals they show are allowed to lag by a message or two.
struct UpdateCounters {
    std::atomic<std::uint8_t> writePhase{0xFF};
    std::atomic<std::uint32_t> progressTicks{0};
    std::atomic<std::uint32_t> bytesDone{0};
    std::atomic<std::uint32_t> bytesTotal{0};
};

// What one update works on. The worker runs on its own thread with its own copy of the device
// record; the view marshals to the window's thread, and onWindowThread runs work there.
struct UpdateContext {
    CHidCmd& hid;  // the window leaves the device to the worker until the worker ends
    DeviceInfo device;
    DialogView& view;
    UpdateCounters& counters;
    CancelToken cancel;
    std::uint64_t session = 0;  // the device connection the update started on
    std::string localFile;
    std::string packageUrl;
    std::function<void(std::function<void()>)> onWindowThread;
    // RefreshProgress, run through onWindowThread.
    std::function<void()> refreshProgress;
    // The network branch; empty when the build has none.
    std::function<FetchedPackage(CancelToken)> fetchPackage;
    // Removes an unpack folder (links as links); empty when nothing of it stayed, else what
    // stayed and why.
    std::function<std::string(const std::string&)> deleteTree;
};

// How an update ended, for the window's thread to show.
struct UpdateResult {
    Outcome outcome;
    std::string folderToOpen;
};

// The whole update up to the final message, which the window shows from the result. Call on
// the worker thread.
UpdateResult UpdateWorker(UpdateContext& context);

// The update, configure and open buttons, which an update holds disabled while it runs.
void EnableUpdateButtons(DialogView& view, bool enable);

// Write phases whose progress messages count towards the update's progress.
bool IsCountedPhase(std::uint8_t phase);

// The window's progress timer. The elapsed time on the progress bar counts its ticks, in whole
// refreshes per second (six), as the bar has always shown it.
inline constexpr int kProgressTimerMs = 166;
inline constexpr unsigned kProgressTicksPerSecond = 1000 / kProgressTimerMs;

// The progress bar's text for the current counters; prefix is what the bar showed when the
// writing began.
std::string ProgressText(const std::string& prefix, std::uint32_t ticks, std::uint32_t bytesDone,
                         std::uint32_t bytesTotal);

}  // namespace veltro
