#include "win/window_host.h"

#include <utility>

namespace veltro::win {

namespace {

constexpr wchar_t kClassName[] = L"VeltroHost";
constexpr UINT kRunTask = WM_APP + 1;

}  // namespace

WindowHost::WindowHost() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &WindowHost::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);  // fails harmlessly when a second host registers it again
    window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             windowClass.hInstance, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WindowHost::~WindowHost() {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
}

void WindowHost::StartTimer(int id, int periodMs) {
    SetTimer(window, static_cast<UINT_PTR>(id), static_cast<UINT>(periodMs < 0 ? 0 : periodMs),
             nullptr);
}

void WindowHost::StopTimer(int id) {
    KillTimer(window, static_cast<UINT_PTR>(id));
}

// A message per task, and every message runs all the tasks queued, oldest first. A task that
// opens a box runs the tasks posted meanwhile from the box's loop, still in their order. A
// dialog's loop that is ending drops the one message it takes last; the tasks that message was
// for run with the next message or the next timer.
void WindowHost::PostTask(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    PostMessageW(window, kRunTask, 0, 0);
}

void WindowHost::RunQueuedTasks() {
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard lock(mutex);
            if (tasks.empty()) return;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        task();
    }
}

LRESULT CALLBACK WindowHost::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* host = reinterpret_cast<WindowHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (host && message == kRunTask) {
        host->RunQueuedTasks();
        return 0;
    }
    // A timer fires after the tasks posted before it.
    if (host && message == WM_TIMER) {
        host->RunQueuedTasks();
        if (host->client) host->client->TimerFired(static_cast<int>(wParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace veltro::win
