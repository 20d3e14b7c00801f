#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "app/ports.h"

namespace veltro {

// The Host on a loop of its own, in plain C++, for a program without a toolkit. Tasks
// posted from any thread wait in one queue and run in the order they were posted, on
// the thread that runs the loop; timers are started, stopped and fired on that thread. Between
// events the loop waits on a condition variable: for the next post, the next timer that falls
// due, a quit or the run's bound, whichever comes first.
class PortableHost final : public Host {
  public:
    enum class RunEnd { Reached, Quit, TimedOut };

    PortableHost() = default;
    // What is still queued is dropped without running.
    ~PortableHost() override = default;
    PortableHost(const PortableHost&) = delete;
    PortableHost& operator=(const PortableHost&) = delete;

    // On the loop's thread.
    void SetClient(HostClient* client) override { this->client = client; }
    // From any thread.
    void PostTask(std::function<void()> task) override;
    // On the loop's thread; starting a running timer starts it anew.
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;

    // Runs the loop on the calling thread until done holds (asked before anything runs and after
    // every task and timer), until Quit, or, given a bound, until it has passed. What is still
    // queued then waits for the next run.
    RunEnd RunUntil(const std::function<bool()>& done);
    RunEnd RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);
    // From any thread: ends the run in progress after its current task or timer, or the next run
    // at its start when none is in progress, so that a quit cannot slip in before a run begins.
    void Quit();

  private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::duration period;
        Clock::time_point due;
    };

    RunEnd Run(const std::function<bool()>& done, std::optional<Clock::time_point> deadline);
    std::optional<RunEnd> RunQueued(const std::function<bool()>& done);
    std::optional<RunEnd> Ended(const std::function<bool()>& done);
    std::size_t QueuedCount();
    bool RunNextTask();
    std::vector<int> DueTimers(Clock::time_point now) const;
    void Fire(int id, Clock::time_point now);
    void WaitForWork(std::optional<Clock::time_point> deadline);

    HostClient* client = nullptr;
    std::map<int, Timer> timers;  // the loop's thread's own
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;  // guarded by mutex
    bool quitAsked = false;                   // guarded by mutex
};

}  // namespace veltro
