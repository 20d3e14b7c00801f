#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/outcome.h"
#include "app/ports.h"
#include "app/program_state.h"
#include "app/unfinished_updates.h"
#include "device/cancellation.h"
#include "device/device_link.h"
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

// The counters the progress display reads. The worker alone writes the phase, the bytes done and
// the total, where it writes; the window's thread reads them at its progress timer.
struct UpdateCounters {
    std::atomic<std::uint8_t> writePhase{0xFF};
    std::atomic<std::uint32_t> bytesDone{0};
    std::atomic<std::uint32_t> bytesTotal{0};
};

// A change of the program's state, handed to the window's thread to be made there.
using StateStep = std::function<void(ProgramState&)>;

// What one update works on. The worker runs on the device owner with its own copy of the device
// record; it asks its questions through the view, which marshals them to the window's thread,
// tells the window what it does through tell, and onWindowThread runs other work there.
struct UpdateContext {
    DeviceLink& hid;  // the window leaves the device to the worker until the worker ends
    DeviceInfo device;
    DialogView& view;
    std::function<void(StateStep)> tell;
    UpdateCounters& counters;
    CancelToken cancel;
    std::uint64_t session = 0;  // the device connection the update started on
    HidInterfaceInfo node{};    // that connection's node as listed: the device's own name
    std::string localFile;
    std::string packageUrl;
    // Why no package is known, when packageUrl is empty: the refusal's detail tells it.
    std::string noPackageCause;
    std::function<void(std::function<void()>)> onWindowThread;
    // The network branch; empty when the build has none.
    std::function<FetchedPackage(CancelToken)> fetchPackage;
    // Removes an unpack folder (links as links); empty when nothing of it stayed, else what
    // stayed and why.
    std::function<std::string(const std::string&)> deleteTree;
    // Where a record of the update goes before its first write, removed when it has finished;
    // null: no record is kept.
    UnfinishedUpdates* unfinished = nullptr;
};

// How an update ended, for the window's thread to show.
struct UpdateResult {
    Outcome outcome;
    std::string folderToOpen;
    // Something was written to the device: an update that did not succeed left it unfinished.
    bool wroteToDevice = false;
};

// The whole update up to the final message, which the window shows from the result. Call on
// the worker thread.
UpdateResult UpdateWorker(UpdateContext& context);

}  // namespace veltro
