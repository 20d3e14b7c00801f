#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace veltro::cli {

// Ctrl-C and SIGTERM end what runs the way closing the window does: the operation is cancelled
// through its token, its transfer or archiver stops, and the program goes on to its normal end,
// which removes the private folder. The handler only writes to a pipe; the event loop reads it.
class InterruptWatch : public QObject {
  public:
    // Installs the handlers for the life of the object; one at a time.
    InterruptWatch();
    ~InterruptWatch() override;
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The watch of this process, if one is installed.
    static InterruptWatch* Current();
    // What a signal does while an operation runs; an empty action leaves it only noted.
    void OnInterrupt(std::function<void()> action);
    // The signal that came, or 0; also one that came while no event loop ran.
    int Signal() const;

  private:
    void Drain();
    void ReadPipe() const;

    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> action;
    // What the pipe said; reading it is no change a caller could see, so Signal() stays const.
    mutable int signal = 0;
};

}  // namespace veltro::cli
