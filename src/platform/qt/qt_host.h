#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "app/ports.h"
#include "platform/qt/posted_queue.h"

class QTimer;

namespace veltro::platform {

// The window's Host on Qt's event loop: posted messages and tasks are queued to this object's
// thread, timers are QTimers owned by it. Shared by the desktop program and the command line.
class QtHost : public QObject, public Host {
  public:
    explicit QtHost(QObject* parent = nullptr);
    ~QtHost() override;

    void SetClient(HostClient* client) override { this->client = client; }
    void Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override;
    void PostTask(std::function<void()> task) override;
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;

  private:
    // The marker of a task among the messages; no window message has this number (WM_NULL).
    static constexpr std::uint32_t kRunTask = 0;

    void Drain();
    void RunNextTask();

    HostClient* client = nullptr;
    std::map<int, QTimer*> timers;
    // Posted messages wait here, and one queued call delivers all that have gathered: a thread
    // that posts a message per report wakes the window's thread once per batch, not per report,
    // and while the stream goes on the batches follow each other at batchPause.
    PostedQueue posted;
    QTimer* batchPause;
    std::mutex tasksMutex;
    std::deque<std::function<void()>> tasks;  // one per kRunTask marker in posted, in its order
};

}  // namespace veltro::platform
