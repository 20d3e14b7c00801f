#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/outcome.h"
#include "app/ports.h"
#include "app/program_state.h"
#include "app/unfinished_updates.h"
#include "device/cancellation.h"
#include "device/device_link.h"
#include "identity/device_info.h"
#include "update/memory_layout.h"
#include "update/update_file.h"
#include "update/update_file_reader.h"

namespace veltro {

// What a network update hands to the worker: the update file, or why there is none.
struct FetchedPackage {
    std::string updateFile;
    Outcome failure;           // meaningful when updateFile is empty
    std::string folderToOpen;  // shown to the user after some failures
    std::string packagePath;   // set as soon as known, also on a later failure
    std::string unpackFolder;  // removed at the end of every update
};

// The counters the progress display reads. The update alone writes the phase, the bytes done and
// the total, where it writes (on the device owner); the window's thread only reads them, at its
// progress timer and at the update's end.
struct UpdateCounters {
    std::atomic<std::uint8_t> writePhase{0xFF};
    std::atomic<std::uint32_t> bytesDone{0};
    std::atomic<std::uint32_t> bytesTotal{0};
};

// A change of the program's state, handed to the window's thread to be made there.
using StateStep = std::function<void(ProgramState&)>;

// What one update works on. Its plan and its write run on the device owner with their own copy
// of the device record; they tell the window what they do through tell, and onWindowThread runs
// other work there.
struct UpdateContext {
    // The device owner's link, set by each of the update's jobs as it starts; the window leaves
    // the device to the update until the update ends.
    DeviceLink* hid = nullptr;
    DeviceInfo device;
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

// An update between its plan and its write: the update file open and judged, the layout
// decided with the question it raises, or the result when the plan already ended the update.
// Made on the device owner, handed to the window's thread for the question and back to the
// device owner for the write: one thread at a time holds it.
struct UpdatePlan {
    FetchedPackage fetched;
    std::unique_ptr<UpdateFileReader> file;
    UpdateTrailer trailer;
    LayoutPlan layout;
    std::optional<UpdateResult> ended;

    // What to ask before the write (no caption, Yes/No); null when nothing is asked.
    const char* Question() const { return ended ? nullptr : layout.question; }
};

// Obtains the update file (the chosen one, or the package fetched and unpacked), judges it and
// plans the layout; nothing is written. Call on the device owner.
UpdatePlan PlanUpdate(UpdateContext& update);

// Writes what was planned, when yes answers the plan's question (true when it asked none), and
// ends the update up to the final message, which the window shows from the result. No sends
// nothing more to the device. Call on the device owner.
UpdateResult WriteUpdate(UpdateContext& update, UpdatePlan& plan, bool yes);

// Ends a plan that will not be written because the window closed before its question was
// answered: nothing more reaches the device. Call where no job uses the device meanwhile.
UpdateResult AbandonUpdate(UpdateContext& update, UpdatePlan& plan);

// One update from its plan to its result: what it works on and what it planned.
struct UpdateInFlight {
    UpdateContext context;
    UpdatePlan plan;
};

// Where the device owner leaves an update for the window's thread: its plan waiting for the
// question, or its result waiting to be shown. The closing takes what the window's thread has
// not taken.
class UpdateHandOver {
  public:
    void LeavePlan(std::shared_ptr<UpdateInFlight> update) {
        const std::lock_guard lock(mutex);
        planned = std::move(update);
    }
    std::shared_ptr<UpdateInFlight> TakePlan() {
        const std::lock_guard lock(mutex);
        return std::exchange(planned, nullptr);
    }
    void LeaveResult(UpdateResult result) {
        const std::lock_guard lock(mutex);
        ended = std::move(result);
    }
    std::optional<UpdateResult> TakeResult() {
        const std::lock_guard lock(mutex);
        return std::exchange(ended, std::nullopt);
    }

  private:
    std::mutex mutex;
    std::shared_ptr<UpdateInFlight> planned;
    std::optional<UpdateResult> ended;
};

}  // namespace veltro
