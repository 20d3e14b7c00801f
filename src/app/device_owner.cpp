/*
 * Runs submitted device jobs one at a time on one thread that holds the link. Submit queues a job
 * with its cancel token. Run takes jobs in order and runs each without the lock, inside the link's
 * operation scope. Drain and the destructor wait on the idle condition. busy keeps Drain from
 * taking an empty queue for idle while the last job still runs.
 */
#include "app/device_owner.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace veltro {

void RunOnLink(DeviceLink& link, const CancelToken& cancel, const JobQueue::Job& job) {
    const DeviceLink::OperationScope scope(link, cancel);
    job(link);
}

void LeaveStuckDevice() {
    std::fputs(
        "veltro: the device's work did not end within the closing's bound; the program ends "
        "and leaves the device to the system\n",
        stderr);
    // _Exit flushes no streams, so every stream is flushed first to get the message out.
    std::fflush(nullptr);
    // _Exit runs no destructors or exit handlers, so nothing the stuck thread still uses is torn
    // down under it.
    std::_Exit(EXIT_FAILURE);
}

// The thread is the last member, so replyWait and link exist before Run starts.
DeviceOwner::DeviceOwner(HidBackend& backend, int waitMs)
    : replyWait(waitMs), link(backend, waitMs), thread([this] { Run(); }) {}

DeviceOwner::~DeviceOwner() {
    {
        std::unique_lock lock(mutex);
        stopping = true;
        wake.notify_all();
        const auto bound = std::chrono::milliseconds(kWorkerWaitMs) + replyWait;
        if (!idle.wait_for(lock, bound, [this] { return finished; })) LeaveStuckDevice();
    }
    thread.join();
}

void DeviceOwner::Submit(CancelToken cancel, Job job) {
    {
        const std::lock_guard lock(mutex);
        jobs.emplace_back(std::move(cancel), std::move(job));
    }
    wake.notify_one();
}

bool DeviceOwner::Drain(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex);
    return idle.wait_for(lock, bound, [this] { return jobs.empty() && !busy; });
}

void DeviceOwner::Run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        // When stopping, jobs still queued are run first; the thread ends only once the queue is
        // empty.
        if (jobs.empty()) {  // stopping, with nothing left to run
            finished = true;
            idle.notify_all();
            return;
        }
        auto [cancel, job] = std::move(jobs.front());
        jobs.pop_front();
        busy = true;
        lock.unlock();
        RunOnLink(link, cancel, job);
        job = nullptr;  // what the job held goes before the queue counts as idle
        lock.lock();
        busy = false;
        if (jobs.empty()) idle.notify_all();
    }
}

}  // namespace veltro
