#include "app/portable_host.h"

#include <algorithm>
#include <utility>

namespace veltro {

void PortableHost::PostTask(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    wake.notify_one();
}

void PortableHost::StartTimer(int id, int periodMs) {
    const Clock::duration period = std::chrono::milliseconds(std::max(periodMs, 0));
    timers[id] = Timer{period, Clock::now() + period};
}

void PortableHost::StopTimer(int id) {
    timers.erase(id);
}

void PortableHost::Quit() {
    {
        const std::lock_guard lock(mutex);
        quitAsked = true;
    }
    wake.notify_one();
}

PortableHost::RunEnd PortableHost::RunUntil(const std::function<bool()>& done) {
    return Run(done, std::nullopt);
}

PortableHost::RunEnd PortableHost::RunUntil(const std::function<bool()>& done,
                                            std::chrono::milliseconds bound) {
    return Run(done, Clock::now() + bound);
}

// Each turn runs the tasks queued when it began, then each timer that is due, every timer after
// the tasks queued before it fires (as a window's timer message comes after the messages posted
// before it), then waits. A thread that posts without pause cannot hold the timers off, nor
// they the tasks.
PortableHost::RunEnd PortableHost::Run(const std::function<bool()>& done,
                                       std::optional<Clock::time_point> deadline) {
    for (;;) {
        if (const auto end = RunQueued(done)) return *end;
        const Clock::time_point now = Clock::now();
        for (const int id : DueTimers(now)) {
            if (const auto end = RunQueued(done)) return *end;
            Fire(id, now);
        }
        if (const auto end = Ended(done)) return *end;
        if (deadline && Clock::now() >= *deadline) return RunEnd::TimedOut;
        WaitForWork(deadline);
    }
}

// Runs the tasks queued now, not those they post; how the run ended, if it did.
std::optional<PortableHost::RunEnd> PortableHost::RunQueued(const std::function<bool()>& done) {
    for (std::size_t count = QueuedCount(); count > 0; --count) {
        if (const auto end = Ended(done)) return end;
        // A task that ran the loop itself may have run what was counted here.
        if (!RunNextTask()) break;
    }
    return Ended(done);
}

// A quit is asked first, so that it is taken by the run it was meant for even when done holds.
std::optional<PortableHost::RunEnd> PortableHost::Ended(const std::function<bool()>& done) {
    {
        const std::lock_guard lock(mutex);
        if (std::exchange(quitAsked, false)) return RunEnd::Quit;
    }
    if (done()) return RunEnd::Reached;
    return std::nullopt;
}

std::size_t PortableHost::QueuedCount() {
    const std::lock_guard lock(mutex);
    return tasks.size();
}

bool PortableHost::RunNextTask() {
    std::function<void()> task;
    {
        const std::lock_guard lock(mutex);
        if (tasks.empty()) return false;
        task = std::move(tasks.front());
        tasks.pop_front();
    }
    task();
    return true;
}

std::vector<int> PortableHost::DueTimers(Clock::time_point now) const {
    std::vector<std::pair<Clock::time_point, int>> due;
    for (const auto& [id, timer] : timers) {
        if (timer.due <= now) due.emplace_back(timer.due, id);
    }
    std::sort(due.begin(), due.end());
    std::vector<int> ids;
    for (const auto& entry : due) ids.push_back(entry.second);
    return ids;
}

// Once per turn at most: a timer that is late skips the ticks it missed rather than firing them
// all at once.
void PortableHost::Fire(int id, Clock::time_point now) {
    // An earlier timer of this turn may have stopped this one or started it anew.
    const auto it = timers.find(id);
    if (it == timers.end() || it->second.due > now) return;
    Timer& timer = it->second;
    timer.due += timer.period;
    if (timer.due <= now) timer.due = now + timer.period;
    if (client) client->TimerFired(id);
}

// Waits, idly, until a task or a quit comes, the next timer falls due or the deadline passes.
void PortableHost::WaitForWork(std::optional<Clock::time_point> deadline) {
    std::optional<Clock::time_point> until = deadline;
    for (const auto& entry : timers) {
        if (!until || entry.second.due < *until) until = entry.second.due;
    }
    std::unique_lock lock(mutex);
    const auto hasWork = [this] { return quitAsked || !tasks.empty(); };
    if (until) {
        wake.wait_until(lock, *until, hasWork);
    } else {
        wake.wait(lock, hasWork);
    }
}

}  // namespace veltro
