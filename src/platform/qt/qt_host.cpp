#include "platform/qt/qt_host.h"

#include <QMetaObject>
#include <QTimer>

namespace veltro::platform {

QtHost::QtHost(QObject* parent) : QObject(parent) {}

QtHost::~QtHost() = default;

void QtHost::Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    PostTask([this, message, wParam, lParam] {
        if (client) client->OnMessage(message, wParam, lParam);
    });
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
