#include "platform/qt/qt_host.h"

#include <QMetaObject>
#include <QTimer>

namespace veltro::platform {

QtHost::QtHost(QObject* parent) : QObject(parent) {}

QtHost::~QtHost() = default;

void QtHost::Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    const PostedMessage m{message, wParam, lParam};
    if (overflowing.load(std::memory_order_acquire) == 0 && posted->TryPush(m)) {
        // Pairs with the fence in Drain: either the drain still to come sees this message, or
        // this thread sees that no drain is queued and queues one.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!drainQueued.exchange(true, std::memory_order_acq_rel)) PostTask([this] { Drain(); });
        return;
    }
    overflowing.fetch_add(1, std::memory_order_acq_rel);
    PostTask([this, m] {
        Deliver(m);
        overflowing.fetch_sub(1, std::memory_order_acq_rel);
    });
}

void QtHost::Drain() {
    drainQueued.store(false, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    while (const auto m = posted->TryPop()) Deliver(*m);
}

void QtHost::Deliver(const PostedMessage& m) {
    if (client) client->OnMessage(m.message, m.wParam, m.lParam);
}

void QtHost::PostTask(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void QtHost::StartTimer(int id, int periodMs) {
    QTimer*& timer = timers[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] {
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
