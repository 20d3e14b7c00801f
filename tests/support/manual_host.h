#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "app/ports.h"

namespace veltro::test {

// A Host with virtual time: nothing happens until the test advances the clock or runs the
// posted work, so every timer and task runs in a known order.
class ManualHost : public Host {
  public:
    void SetClient(HostClient* c) override { client = c; }
    void PostTask(std::function<void()> task) override;
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;

    // Delivers everything posted so far (and what that posts in turn).
    void RunPosted();
    // Moves virtual time forward, firing timers as they fall due (posted work runs in between).
    void Advance(std::int64_t ms);

    bool TimerRunning(int id) const { return timers.count(id) != 0; }
    std::int64_t TimerDueIn(int id) const { return timers.at(id).due - now; }
    std::int64_t Now() const { return now; }

  private:
    struct Timer {
        std::int64_t period;
        std::int64_t due;
    };
    HostClient* client = nullptr;
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    std::map<int, Timer> timers;
    std::int64_t now = 0;
};

}  // namespace veltro::test
