/*
 * Keeps virtual time for ManualHost: posted tasks wait under the mutex until RunPosted, and timers
 * fire only inside Advance, earliest due first, each followed by a drain of posted work.
 */
#include "support/manual_host.h"

#include <algorithm>
#include <limits>

namespace veltro::test {

void ManualHost::PostTask(std::function<void()> task) {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(task));
}

void ManualHost::StartTimer(int id, int periodMs) {
    timers[id] = Timer{periodMs, now + periodMs};
}

void ManualHost::StopTimer(int id) {
    timers.erase(id);
}

void ManualHost::RunPosted() {
    // Loops because tasks may post more, and the lock is released before a batch runs, so a task
    // can call PostTask without deadlocking.
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex);
            batch.swap(posted);
        }
        if (batch.empty()) return;
        for (auto& task : batch) task();
    }
}

void ManualHost::Advance(std::int64_t ms) {
    const std::int64_t end = now + ms;
    RunPosted();
    for (;;) {
        int nextId = 0;
        std::int64_t nextDue = std::numeric_limits<std::int64_t>::max();
        for (const auto& [id, timer] : timers) {
            if (timer.due < nextDue) {
                nextDue = timer.due;
                nextId = id;
            }
        }
        if (nextDue > end) break;
        now = nextDue;
        // A 100 ms timer started at 0 fires at 100 and 200 within Advance(250), then stays due at
        // 300.
        timers[nextId].due += timers[nextId].period;
        if (client) client->TimerFired(nextId);
        RunPosted();
    }
    now = end;
}

}  // namespace veltro::test
