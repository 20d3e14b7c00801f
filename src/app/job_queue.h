#pragma once

#include <chrono>
#include <functional>

#include "device/cancellation.h"

namespace veltro {

class DeviceLink;

// How long the closing gives cancelled device work to end, beside the last word's reply.
inline constexpr int kWorkerWaitMs = 5000;

// Where the device's work runs, and the one holder of the device link: one job at a time, in the
// order given, never on the window's thread. A job gets the link with its request's token, which
// every device wait of the job observes, for the job's length. The window hands jobs over and
// hears of their results through its Host.
class JobQueue {
  public:
    using Job = std::function<void(DeviceLink& link)>;
    virtual ~JobQueue() = default;
    virtual void Submit(CancelToken cancel, Job job) = 0;
    // Waits at most bound for every job submitted so far to have run; true when they have.
    virtual bool Drain(std::chrono::milliseconds bound) = 0;
    // The longest a job waits for one reply that asks for no work: what the last word to the
    // device may take once everything else is cancelled.
    virtual std::chrono::milliseconds ReplyWait() const = 0;
};

// Runs job on link with cancel as the link's token until the job returns.
void RunOnLink(DeviceLink& link, const CancelToken& cancel, const JobQueue::Job& job);

// Ends the program at once when the device's thread is still inside a job past every bound of
// the closing: nothing it uses can be let go under it, so the system is left to close the device.
[[noreturn]] void LeaveStuckDevice();

}  // namespace veltro
