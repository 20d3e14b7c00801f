#include "app/device_owner.h"

#include <utility>

namespace veltro {

DeviceOwner::DeviceOwner() : thread([this] { Run(); }) {}

DeviceOwner::~DeviceOwner() {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

void DeviceOwner::Submit(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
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
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        busy = true;
        lock.unlock();
        job();
        job = nullptr;  // what the job held goes before the queue counts as idle
        lock.lock();
        busy = false;
        if (jobs.empty()) idle.notify_all();
    }
}

}  // namespace veltro
