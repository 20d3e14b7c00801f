#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace veltro {

// One operation (an update, a version check, a configuration) is cancelled through one source;
// every wait of that operation holds its token and ends early once it is cancelled.
using CancelSource = std::stop_source;
using CancelToken = std::stop_token;

// A one-shot event that one thread sets and another waits for, idly and with a bound.
class Completion {
  public:
    void Set() {
        {
            const std::lock_guard lock(mutex);
            set = true;
        }
        changed.notify_all();
    }
    // True once set; false when the time ran out or the operation was cancelled first.
    bool WaitFor(std::chrono::milliseconds limit, CancelToken token = {}) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, token, limit, [this] { return set; });
    }

  private:
    std::mutex mutex;
    std::condition_variable_any changed;
    bool set = false;
};

}  // namespace veltro
