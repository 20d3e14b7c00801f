#pragma once

#include <chrono>

#include "app/job_queue.h"
#include "device/device_link.h"

namespace veltro::test {

// Runs each job at once on the caller's thread, on a device link of its own as the device owner
// holds one: the controller's device work then happens in the order a test drives it, and its
// results wait in the host's queue like any posted work. A short wait bound: a silent device
// costs a test only milliseconds.
class InlineJobs : public JobQueue {
  public:
    explicit InlineJobs(HidBackend& backend, int waitMs = 30)
        : link(backend, waitMs), replyWait(waitMs) {}
    void Submit(CancelToken cancel, Job job) override { RunOnLink(link, cancel, job); }
    bool Drain(std::chrono::milliseconds) override { return true; }
    std::chrono::milliseconds ReplyWait() const override { return replyWait; }

  private:
    DeviceLink link;
    std::chrono::milliseconds replyWait;
};

}  // namespace veltro::test
