/*
 * Ties the signal pipe to Qt's event loop. The first watch whose pipe is installed becomes
 * current, and a socket notifier on the pipe's read end calls Drain, which notes the last signal
 * and runs the action. OnSignal replays a signal that came earlier on the next loop turn.
 */
#include "platform/qt/signal_watch.h"

#include <QSocketNotifier>

namespace veltro::platform {

namespace {

SignalWatch* current = nullptr;

}  // namespace

SignalWatch::SignalWatch() {
    if (current || !signalPipe.Installed()) return;
    current = this;
    notifier = std::make_unique<QSocketNotifier>(signalPipe.ReadEnd(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
}

SignalWatch::~SignalWatch() {
    if (current != this) return;
    current = nullptr;
    notifier.reset();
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
    // A read that finds nothing keeps the signal noted before.
    if (const int last = signalPipe.TakeLast(); last != 0) signal = last;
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
