/*
 * Turns console control events into stop requests: the system calls OnConsoleControl on its own
 * thread, which records the signal and posts the delivered action to the host. All state lives in
 * one process-wide Requests guarded by its mutex, so the handler, the constructor, Deliver and the
 * destructor may meet in any order. A request heard before Deliver is posted once Deliver supplies
 * an action. For a closing console the handler holds the system's thread until the destructor
 * marks the program ended or the grace runs out.
 */
#include "platform/windows/console_stop_requests.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>

#include "app/ports.h"
#include "platform/system_stop_requests.h"

namespace veltro::platform {

namespace {

// Windows ends a program this long after its console closed, whatever the handler does.
constexpr auto kClosingGrace = std::chrono::seconds(5);

// What the handler shares with the program. Never freed: the system may still run the handler
// on its own thread while the program ends.
struct Requests {
    std::mutex mutex;
    std::condition_variable programEnded;
    bool listening = false;  // an object is installed
    bool ended = false;      // its program has let everything go
    int received = 0;
    Host* host = nullptr;
    std::function<void()> action;
};

Requests& Shared() {
    // Built on first use and never deleted, so a handler call that comes late still finds it.
    static auto* requests = new Requests;
    return *requests;
}

int SignalFor(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        default:  // the console closed, a logoff, a shutdown
            return SIGTERM;
    }
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    Requests& requests = Shared();
    std::unique_lock lock(requests.mutex);
    // With no object installed, FALSE passes the event on to the next handler, down to the
    // system's default.
    if (!requests.listening) return FALSE;
    // Only the latest event is kept: a Ctrl-C after a close replaces SIGTERM with SIGINT.
    requests.received = SignalFor(event);
    if (requests.host && requests.action) requests.host->PostTask(requests.action);
    // TRUE marks Ctrl-C and Ctrl-Break handled, so the process goes on and ends only through the
    // posted action.
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // Waits until the destructor sets ended, or at most kClosingGrace. After that it returns
    // anyway.
    requests.programEnded.wait_for(lock, kClosingGrace, [&requests] { return requests.ended; });
    return TRUE;
}

}  // namespace

ConsoleStopRequests::ConsoleStopRequests() {
    Requests& requests = Shared();
    {
        const std::lock_guard lock(requests.mutex);
        requests.listening = true;
        // A new object starts with no request heard, even after an earlier one.
        requests.ended = false;
        requests.received = 0;
    }
    // Installed only after listening is set, so an event that comes at once is not refused.
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

ConsoleStopRequests::~ConsoleStopRequests() {
    // A handler call already running may still be waiting on programEnded; it is woken below once
    // ended is set.
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    Requests& requests = Shared();
    const std::lock_guard lock(requests.mutex);
    requests.listening = false;
    requests.ended = true;
    requests.host = nullptr;
    requests.action = nullptr;
    requests.programEnded.notify_all();
}

void ConsoleStopRequests::Deliver(Host* host, std::function<void()> action) {
    Requests& requests = Shared();
    const std::lock_guard lock(requests.mutex);
    requests.host = host;
    requests.action = std::move(action);
    // A request heard before any action existed is posted now. Each later Deliver posts it again,
    // because received is never cleared.
    if (requests.received != 0 && requests.host && requests.action) {
        requests.host->PostTask(requests.action);
    }
}

int ConsoleStopRequests::Received() const {
    Requests& requests = Shared();
    const std::lock_guard lock(requests.mutex);
    return requests.received;
}

std::unique_ptr<StopRequests> ListenToStopRequests() {
    return std::make_unique<ConsoleStopRequests>();
}

std::string StopRequestName(int request) {
    switch (request) {
        case 0:
            return {};
        case SIGINT:
            return "Ctrl-C";
        case SIGBREAK:
            return "Ctrl-Break";
        case SIGTERM:
            return "the console closed";
        default:
            return "request " + std::to_string(request);
    }
}

}  // namespace veltro::platform
