#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "app/job_queue.h"
#include "build_settings.h"
#include "device/device_link.h"

namespace veltro {

// The one thread that holds the device link: identification, configuration, the update, the
// eject pass and the last word at closing run on it one after the other, so that no two of them
// ever meet on the link and the window's thread never waits on the device.
class DeviceOwner final : public JobQueue {
  public:
    explicit DeviceOwner(HidBackend& backend, int waitMs = settings::kHidWaitMs);
    // Runs what was submitted, then ends. Every job's waits are bounded; a thread still inside a
    // job past the closing's bound leaves the program (LeaveStuckDevice).
    ~DeviceOwner() override;
    DeviceOwner(const DeviceOwner&) = delete;
    DeviceOwner& operator=(const DeviceOwner&) = delete;

    void Submit(CancelToken cancel, Job job) override;
    bool Drain(std::chrono::milliseconds bound) override;
    std::chrono::milliseconds ReplyWait() const override { return replyWait; }

  private:
    void Run();

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::pair<CancelToken, Job>> jobs;
    bool busy = false;
    bool stopping = false;
    bool finished = false;  // the thread has run its last job
    const std::chrono::milliseconds replyWait;
    DeviceLink link;  // used on the thread only; closed when the owner goes
    std::thread thread;
};

}  // namespace veltro
