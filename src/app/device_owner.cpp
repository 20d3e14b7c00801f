#include "app/device_owner.h"

#include <utility>

namespace veltro {

void RunOnLink(DeviceLink& link, const CancelToken& cancel, const JobQueue::Job& job) {
    link.cancel = cancel;
    job(link);
    link.cancel = {};
}

DeviceOwner::DeviceOwner(HidBackend& backend, int waitMs)
    : link(backend, waitMs), thread([this] { Run(); }) {}

DeviceOwner::~DeviceOwner() {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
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
        if (jobs.empty()) return;  // stopping, with nothing left to run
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
