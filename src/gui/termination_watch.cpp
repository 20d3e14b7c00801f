/*
 * Turns SIGINT and SIGTERM into event-loop work through a pipe. The handler only writes one byte
 * per signal to a nonblocking pipe. A socket notifier on the pipe's read end calls Drain, which
 * empties the pipe, marks the watch as signalled and runs the action. Only one watch at a time
 * owns the pipe and the process-wide handlers.
 */
#include "gui/termination_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace veltro::gui {

namespace {

// Shared by the signal handler and the owning watch; both are -1 while no watch owns the pipe.
int pipeEnds[2] = {-1, -1};
TerminationWatch* current = nullptr;

extern "C" void OnTerminationSignal(int number) {
    // The handler's write may change errno, so errno is restored for the code the signal
    // interrupted.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void Handle(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

}  // namespace

TerminationWatch::TerminationWatch() {
    // A second watch, or a failed pipe, stays inert: it installs no handlers, and its destructor
    // returns at once.
    if (current || pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    current = this;
    notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
    Handle(SIGINT, OnTerminationSignal);
    Handle(SIGTERM, OnTerminationSignal);
}

TerminationWatch::~TerminationWatch() {
    if (current != this) return;
    current = nullptr;
    // The handlers are reset before the pipe closes, so a late signal never writes to a closed
    // descriptor.
    Handle(SIGINT, SIG_DFL);
    Handle(SIGTERM, SIG_DFL);
    notifier.reset();
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

TerminationWatch* TerminationWatch::Current() {
    return current;
}

void TerminationWatch::OnSignal(std::function<void()> newAction) {
    action = std::move(newAction);
    if (signalled && action) QMetaObject::invokeMethod(this, action, Qt::QueuedConnection);
}

void TerminationWatch::Drain() {
    unsigned char byte = 0;
    // The loop reads until the nonblocking pipe is empty, so a burst of signals runs the action
    // once.
    while (read(pipeEnds[0], &byte, 1) == 1) {
    }
    signalled = true;
    if (action) action();
}

}  // namespace veltro::gui
