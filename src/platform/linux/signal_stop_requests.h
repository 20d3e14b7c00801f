#pragma once

#include <functional>
#include <mutex>
#include <thread>

#include "app/stop_requests.h"
#include "platform/linux/signal_pipe.h"

namespace veltro::platform {

// The stop requests of SIGINT, SIGTERM and SIGHUP, heard by a thread of their own that waits on
// the signal pipe and posts each request to the host it is told to deliver to.
class SignalStopRequests final : public StopRequests {
  public:
    // Installs the handlers and starts listening; one at a time in a process.
    SignalStopRequests();
    // Stops listening (the thread's one wait ends at once) and puts the handlers back.
    ~SignalStopRequests() override;
    SignalStopRequests(const SignalStopRequests&) = delete;
    SignalStopRequests& operator=(const SignalStopRequests&) = delete;

    void Deliver(Host* host, std::function<void()> action) override;
    int Received() const override;

  private:
    void Listen();
    void TakeLocked() const;

    SignalPipe signalPipe;
    int quitListening = -1;  // an eventfd that ends the thread's wait
    mutable std::mutex mutex;
    // Guarded by mutex. Taking a signal from the pipe is no change a caller could see, so
    // Received() stays const.
    mutable int received = 0;
    Host* host = nullptr;          // guarded by mutex
    std::function<void()> action;  // guarded by mutex
    std::thread listener;
};

}  // namespace veltro::platform
