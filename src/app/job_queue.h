#pragma once

#include <chrono>
#include <functional>

namespace veltro {

// Where the device's work runs: one job at a time, in the order given, never on the window's
// thread. The window hands jobs over and hears of their results through its Host.
class JobQueue {
  public:
    virtual ~JobQueue() = default;
    virtual void Submit(std::function<void()> job) = 0;
    // Waits at most bound for every job submitted so far to have run; true when they have.
    virtual bool Drain(std::chrono::milliseconds bound) = 0;
};

}  // namespace veltro
