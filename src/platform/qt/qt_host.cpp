#include "platform/qt/qt_host.h"

#include <QMetaObject>
#include <QTimer>

namespace veltro::platform {

QtHost::QtHost(QObject* parent) : QObject(parent), batchPause(new QTimer(this)) {
    batchPause->setSingleShot(true);
    connect(batchPause, &QTimer::timeout, this, [this] { Drain(); });
}

QtHost::~QtHost() = default;

void QtHost::Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    if (posted.Push({message, wParam, lParam})) {
        QMetaObject::invokeMethod(this, [this] { Drain(); }, Qt::QueuedConnection);
    }
}

void QtHost::Drain() {
    const bool streaming = posted.DeliverQueued([this](const PostedMessage& m) {
        if (m.message == kRunTask) return RunNextTask();
        if (client) client->OnMessage(m.message, m.wParam, m.lParam);
    });
    if (streaming && !batchPause->isActive()) batchPause->start(PostedQueue::kBatchPause);
}

// A task travels in the same queue as the messages, as a marker, so that tasks and messages reach
// the window's thread in the order they were posted, whatever wakes it: the queued call, a timer
// or the batch pause. (A task of its own queued call could be overtaken by a message posted after
// it, when a timer drained the queue first: the end of an update before its last step.)
void QtHost::PostTask(std::function<void()> task) {
    bool wake = false;
    {
        // Held across the marker's push, so the tasks wait in the order of their markers.
        const std::lock_guard lock(tasksMutex);
        tasks.push_back(std::move(task));
        wake = posted.Push({kRunTask, 0, 0});
    }
    if (wake) QMetaObject::invokeMethod(this, [this] { Drain(); }, Qt::QueuedConnection);
}

void QtHost::RunNextTask() {
    std::function<void()> task;
    {
        const std::lock_guard lock(tasksMutex);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
    }
    task();
}

void QtHost::StartTimer(int id, int periodMs) {
    QTimer*& timer = timers[id];
    if (!timer) {
        timer = new QTimer(this);
        // As a window's timer message comes only after the messages posted before it.
        connect(timer, &QTimer::timeout, this, [this, id] {
            Drain();
            if (client) client->OnTimer(id);
        });
    }
    timer->start(periodMs);
}

void QtHost::StopTimer(int id) {
    const auto it = timers.find(id);
    if (it != timers.end()) it->second->stop();
}

}  // namespace veltro::platform
