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
        if (client) client->OnMessage(m.message, m.wParam, m.lParam);
    });
    if (streaming && !batchPause->isActive()) batchPause->start(PostedQueue::kBatchPause);
}

// Messages posted before the task may still be gathering for the next delivery; they are
// delivered first, so that a task sees every message posted before it.
void QtHost::PostTask(std::function<void()> task) {
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task)] {
            Drain();
            task();
        },
        Qt::QueuedConnection);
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
