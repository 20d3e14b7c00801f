#include "platform/linux/signal_stop_requests.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "app/ports.h"
#include "platform/system_stop_requests.h"

namespace veltro::platform {

SignalStopRequests::SignalStopRequests() : quitListening(eventfd(0, EFD_CLOEXEC)) {
    if (signalPipe.Installed() && quitListening >= 0) listener = std::thread([this] { Listen(); });
}

SignalStopRequests::~SignalStopRequests() {
    if (listener.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(quitListening, &one, sizeof one);
        listener.join();
    }
    if (quitListening >= 0) close(quitListening);
}

void SignalStopRequests::Deliver(Host* newHost, std::function<void()> newAction) {
    const std::lock_guard lock(mutex);
    host = newHost;
    action = std::move(newAction);
    if (received != 0 && host && action) host->PostTask(action);
}

// Reads the pipe itself too, so that a signal handled before the call is never missed for the
// listening thread not having woken yet.
int SignalStopRequests::Received() const {
    const std::lock_guard lock(mutex);
    TakeLocked();
    return received;
}

// The thread's only wait: the signal pipe or the word to stop, whichever comes first.
void SignalStopRequests::Listen() {
    pollfd watched[] = {{signalPipe.ReadEnd(), POLLIN, 0}, {quitListening, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            // A signal handled on this very thread interrupts the wait; its byte is in the pipe.
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents != 0) return;
        const std::lock_guard lock(mutex);
        TakeLocked();
    }
}

// Under the lock: notes the last signal the pipe holds and delivers it.
void SignalStopRequests::TakeLocked() const {
    const int signal = signalPipe.TakeLast();
    if (signal == 0) return;
    received = signal;
    if (host && action) host->PostTask(action);
}

std::unique_ptr<StopRequests> ListenToStopRequests() {
    return std::make_unique<SignalStopRequests>();
}

std::string StopRequestName(int request) {
    switch (request) {
        case 0:
            return {};
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(request);
    }
}

}  // namespace veltro::platform
