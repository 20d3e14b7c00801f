#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/ports.h"
#include "device/hid_cmd.h"
#include "identity/device_info.h"

namespace veltro {

// What a network update hands to the worker: the update file, or the reason there is none.
struct FetchedPackage {
    std::string updateFile;
    std::string error;         // empty on success
    std::string folderToOpen;  // shown to the user after some failures
    std::string packagePath;   // set as soon as known, also on a later failure
    std::string unpackFolder;  // removed at the end of every update
};

// The window state one update works on. The worker runs on its own thread: the atomics are
// shared with the window's thread, the view marshals, and onWindowThread runs work there.
struct UpdateContext {
    CHidCmd& hid;
    DeviceInfo& device;
    DialogView& view;
    std::atomic<int>& closing;
    std::atomic<std::uint8_t>& writePhase;
    std::atomic<std::uint32_t>& bytesDone;
    std::atomic<std::uint32_t>& bytesTotal;
    std::atomic<std::uint32_t>& progressTicks;
    std::int32_t& modelTableFormat;
    std::uint32_t& reservedSize;
    std::string localFile;
    std::string packageUrl;
    std::function<void(std::function<void()>)> onWindowThread;
    // RefreshProgress and RefreshConnectionState, run through onWindowThread.
    std::function<void()> refreshProgress;
    std::function<void()> refreshConnectionState;
    // The network branch; empty when the build has none.
    std::function<FetchedPackage()> fetchPackage;
    // Removes an unpack folder (links as links).
    std::function<void(const std::string&)> deleteTree;
};

// The whole update, from choosing the file to the final message. Call on the worker thread.
void UpdateWorker(UpdateContext& context);

// Write phases whose progress messages count towards the update's progress.
bool IsCountedPhase(std::uint8_t phase);

// The progress bar's text for the current counters; prefix is what the bar showed when the
// writing began.
std::string ProgressText(const std::string& prefix, std::uint32_t ticks, std::uint32_t bytesDone,
                         std::uint32_t bytesTotal);

}  // namespace veltro
