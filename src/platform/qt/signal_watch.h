#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "platform/linux/signal_pipe.h"

class QSocketNotifier;

namespace veltro::platform {

// SIGINT (Ctrl-C), SIGTERM (a logout, a kill) and SIGHUP (the terminal closed) close the window
// the way its close button does. Qt's event loop watches the signal pipe itself and runs the
// action on its own thread: the watch needs no thread of its own, and it hears a signal from the
// program's first moment, before the window and the host it owns exist.
class SignalWatch : public QObject {
  public:
    // Installs the handlers for the life of the object; one at a time. Made before anything
    // that an early signal should end, so that such a signal is not lost.
    SignalWatch();
    ~SignalWatch() override;
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // The watch of this process, if one is installed.
    static SignalWatch* Current();
    // What a signal does from now on; an empty action leaves it only noted. A signal that came
    // before runs the new action on the next turn of the event loop.
    void OnSignal(std::function<void()> action);
    // The last signal that came, or 0; also one that came while no event loop ran.
    int Signal() const;

  private:
    void Drain();
    void ReadPipe() const;
    void RunAction();

    SignalPipe signalPipe;
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> action;
    // What the pipe said; reading it is no change a caller could see, so Signal() stays const.
    mutable int signal = 0;
};

}  // namespace veltro::platform
