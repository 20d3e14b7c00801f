/*
 * Turns SIGINT and SIGTERM into a Qt event through a pipe. The handler writes the signal number as
 * one byte into a non-blocking pipe, a socket notifier on the read end calls Drain from the event
 * loop, and Drain records the last number read and runs the current action. The pipe ends and the
 * current watch live at file scope, so the handler reaches them without an object.
 */
#include "cli/interrupt_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace veltro::cli {

namespace {

int pipeEnds[2] = {-1, -1};
InterruptWatch* current = nullptr;

extern "C" void OnSignal(int number) {
    // errno is restored because write may change it in the middle of the code the signal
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
    // With SA_RESTART, system calls the signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

}  // namespace

InterruptWatch::InterruptWatch() {
    // If the pipe cannot be made, no handler is installed and current is left as it was.
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    current = this;
    notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
    Handle(SIGINT, OnSignal);
    Handle(SIGTERM, OnSignal);
}

InterruptWatch::~InterruptWatch() {
    // Only the installed watch restores the default handlers and closes the pipe.
    if (current != this) return;
    Handle(SIGINT, SIG_DFL);
    Handle(SIGTERM, SIG_DFL);
    notifier.reset();
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
    current = nullptr;
}

InterruptWatch* InterruptWatch::Current() {
    return current;
}

void InterruptWatch::OnInterrupt(std::function<void()> newAction) {
    action = std::move(newAction);
    // A signal that came while nothing ran still ends the operation that starts next.
    if (signal != 0 && action) action();
}

void InterruptWatch::ReadPipe() const {
    unsigned char byte = 0;
    while (pipeEnds[0] >= 0 && read(pipeEnds[0], &byte, 1) == 1) signal = byte;
}

int InterruptWatch::Signal() const {
    ReadPipe();
    return signal;
}

void InterruptWatch::Drain() {
    ReadPipe();
    if (action) action();
}

}  // namespace veltro::cli
