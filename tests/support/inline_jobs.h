#pragma once

#include <chrono>
#include <functional>

#include "app/job_queue.h"

namespace veltro::test {

// Runs each job at once on the caller's thread: the controller's device work then happens in the
// order a test drives it, and its results wait in the host's queue like any posted work.
class InlineJobs : public JobQueue {
  public:
    void Submit(std::function<void()> job) override { job(); }
    bool Drain(std::chrono::milliseconds) override { return true; }
};

}  // namespace veltro::test
