#include "platform/qt/signal_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace veltro::platform {

namespace {

// A closed terminal (SIGHUP) ends the program as a logout (SIGTERM) or Ctrl-C (SIGINT) does.
constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

int pipeEnds[2] = {-1, -1};
SignalWatch* current = nullptr;

extern "C" void OnWatchedSignal(int number) {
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

SignalWatch::SignalWatch() {
    if (current || pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    current = this;
    notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
    for (const int number : kWatched) Handle(number, OnWatchedSignal);
}

SignalWatch::~SignalWatch() {
    if (current != this) return;
    current = nullptr;
    for (const int number : kWatched) Handle(number, SIG_DFL);
    notifier.reset();
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

SignalWatch* SignalWatch::Current() {
    return current;
}

void SignalWatch::OnSignal(std::function<void()> newAction) {
    action = std::move(newAction);
    if (Signal() != 0 && action) {
        QMetaObject::invokeMethod(
            this, [this] { RunAction(); }, Qt::QueuedConnection);
    }
}

void SignalWatch::ReadPipe() const {
    unsigned char byte = 0;
    while (pipeEnds[0] >= 0 && read(pipeEnds[0], &byte, 1) == 1) signal = byte;
}

int SignalWatch::Signal() const {
    ReadPipe();
    return signal;
}

void SignalWatch::Drain() {
    ReadPipe();
    RunAction();
}

void SignalWatch::RunAction() {
    // Copied: the action may set another one (or none) while it runs.
    if (const std::function<void()> run = action) run();
}

}  // namespace veltro::platform
