#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace veltro::gui {

// SIGTERM (a logout) and SIGINT end the program the way its close button does, so the closing
// sequence runs: the device is let go, the demo device saved and the private folder removed.
// The handler only writes to a pipe; the event loop reads it and runs the action.
class TerminationWatch : public QObject {
  public:
    // Installs the handlers for the life of the object; one at a time. Installed before the
    // window exists, so that an early signal is not lost.
    TerminationWatch();
    ~TerminationWatch() override;
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    static TerminationWatch* Current();
    // What a signal does; a signal that came before runs it on the next turn of the event loop.
    void OnSignal(std::function<void()> action);

  private:
    void Drain();

    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> action;
    bool signalled = false;
};

}  // namespace veltro::gui
