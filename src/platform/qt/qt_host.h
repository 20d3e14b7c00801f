#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "app/ports.h"

class QTimer;

namespace veltro::platform {

// The window's Host on Qt's event loop: posted tasks wait in a queue of their own and run on this
// object's thread, timers are QTimers owned by it.
class QtHost : public QObject, public Host {
  public:
    explicit QtHost(QObject* parent = nullptr);
    ~QtHost() override;

    void SetClient(HostClient* client) override { this->client = client; }
    void PostTask(std::function<void()> task) override;
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;

  private:
    bool RunNextTask();

    HostClient* client = nullptr;
    std::map<int, QTimer*> timers;
    std::mutex tasksMutex;
    std::deque<std::function<void()>> tasks;
};

}  // namespace veltro::platform
