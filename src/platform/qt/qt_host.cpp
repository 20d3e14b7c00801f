#include "platform/qt/qt_host.h"

#include <QMetaObject>
#include <QTimer>

namespace veltro::platform {

QtHost::QtHost(QObject* parent) : QObject(parent) {}

QtHost::~QtHost() = default;

// Each task gets a queued call of its own, which runs the task at the head of the queue: the
// queue keeps the posting order whoever runs it, and a modal dialog's own loop inside one task
// goes on running the tasks behind it.
void QtHost::PostTask(std::function<void()> task) {
    {
        const std::lock_guard lock(tasksMutex);
        tasks.push_back(std::move(task));
    }
    QMetaObject::invokeMethod(
        this, [this] { RunNextTask(); }, Qt::QueuedConnection);
}

bool QtHost::RunNextTask() {
    std::function<void()> task;
    {
        const std::lock_guard lock(tasksMutex);
        if (tasks.empty()) return false;  // a timer ran it already
        task = std::move(tasks.front());
        tasks.pop_front();
    }
    task();
    return true;
}

void QtHost::StartTimer(int id, int periodMs) {
    QTimer*& timer = timers[id];
    if (!timer) {
        timer = new QTimer(this);
        // Qt may deliver a timer before queued calls that were posted earlier; the tasks run
        // first, as a window's timer message comes only after the messages posted before it.
        connect(timer, &QTimer::timeout, this, [this, id] {
            while (RunNextTask()) {
            }
            if (client) client->TimerFired(id);
        });
    }
    timer->start(periodMs);
}

void QtHost::StopTimer(int id) {
    const auto it = timers.find(id);
    if (it != timers.end()) it->second->stop();
}

}  // namespace veltro::platform
