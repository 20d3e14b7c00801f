#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "app/ports.h"

namespace veltro::win {

// The Host on the window's own message queue. A hidden message-only window on the thread that
// makes the host receives a posted message per task and the WM_TIMER of each timer, so tasks and
// timers run on that thread, also inside a message box's or a dialog's loop, as the window's
// other messages do. Each timer runs the tasks still queued before it fires.
class WindowHost final : public Host {
  public:
    WindowHost();
    // What is still queued is dropped without running.
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    void SetClient(HostClient* client) override { this->client = client; }
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;
    // From any thread.
    void PostTask(std::function<void()> task) override;

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void RunQueuedTasks();

    HWND window = nullptr;
    HostClient* client = nullptr;
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;  // guarded by mutex
};

}  // namespace veltro::win
